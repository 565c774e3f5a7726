// Bytes -> the OpenDocument content reader (expat through the shared XML
// stream, automatic styles, repeated rows and cells, paragraphs), as a flat
// .fods or an .ods's content.xml gives them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "fuzz/list_checks.h"
#include "platform/lists/list_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  offerscan::fuzz::expect_only_errors([&] {
    offerscan::fuzz::check_cells(offerscan::ods_cells_of(bytes, "input.fods"));
    offerscan::fuzz::check_cells(offerscan::ods_cells_of(
        bytes, "input.fods", [](const offerscan::ListCell& cell) { return !cell.text.empty(); }));
  });
  return 0;
}
