// Bytes -> the Excel 2003 XML reader (declared charsets, libxml2, ss:Index
// resolution, sheet visibility), whatever the kind the bytes would be told.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/list_checks.h"
#include "platform/lists/list_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  offerscan::fuzz::expect_only_errors([&] {
    offerscan::fuzz::check_cells(
        offerscan::spreadsheet_xml_cells_of(std::move(bytes), "input.xml"));
  });
  return 0;
}
