// Whole package bytes -> the phone-list reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/lists/list_cells.h"

// No cells are checked here: a list that reads and an offerscan::Error both pass, and any other
// exception aborts the process.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path =
      offerscan::fuzz::scratch().file(std::string_view(reinterpret_cast<const char*>(data), size));
  offerscan::fuzz::expect_only_errors([&] { offerscan::read_phone_list(path); });
  return 0;
}
