// Package bytes -> loading the result workbook; a workbook that loads gets one
// row appended, is saved and loaded again, and must then hold that row.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/xlsx/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& scratch = offerscan::fuzz::scratch();
  const std::string path =
      scratch.file(std::string_view(reinterpret_cast<const char*>(data), size));
  offerscan::fuzz::expect_only_errors([&] {
    offerscan::Workbook wk = offerscan::Workbook::load(path);
    offerscan::Worksheet& ws = wk.active_sheet();
    const std::uint32_t before = ws.last_row();
    ws.append_row({std::string("13800138000"), std::string("a<&>\"b"), 1.5,
                   std::int64_t{-9007199254740993}, true, std::monostate{}});
    const std::string saved = scratch.folder() + "/saved.xlsx";
    wk.save(saved);
    const std::uint32_t after = offerscan::Workbook::load(saved).active_sheet().last_row();
    if (after != ws.last_row() || (before < UINT32_MAX && after != before + 1)) {
      std::fprintf(stderr, "saved workbook holds %u rows, expected %u\n", after, before + 1);
      std::abort();
    }
  });
  return 0;
}
