// Compound-file bytes -> the .xls reader (its own scan).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "fuzz/list_checks.h"
#include "platform/lists/list_readers.h"

// Writes each input over the one scratch file, because this reader takes a path, then checks the
// cells it reads back.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path =
      offerscan::fuzz::scratch().file(std::string_view(reinterpret_cast<const char*>(data), size));
  // A refusal by offerscan::Error passes; any other exception or a bad cell aborts.
  offerscan::fuzz::expect_only_errors(
      [&] { offerscan::fuzz::check_cells(offerscan::read_xls_cells(path)); });
  return 0;
}
