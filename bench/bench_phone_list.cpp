// Reading the first column of a phone list. The list comes from
// OFFERSCAN_BENCH_PHONE_LIST (bench/compare makes a 1,000,000-row one with
// xlsxwriter); without it, a small list written here serves as a smoke run.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/lists/list_cells.h"
#include "platform/xlsx/workbook.h"

namespace offerscan::bench {
namespace {

std::string phone_list_path() {
  if (const char* env = std::getenv("OFFERSCAN_BENCH_PHONE_LIST")) return env;
  auto path = std::filesystem::temp_directory_path() / "offerscan-bench-phones.xlsx";
  Workbook workbook = Workbook::create();
  for (long i = 0; i < 1000; ++i) {
    if (i % 2 == 0) {
      workbook.active_sheet().append_row({static_cast<double>(13800000000L + i)});
    } else {
      workbook.active_sheet().append_row({std::to_string(13900000000L + i)});
    }
  }
  workbook.save(path.string());
  return path.string();
}

void BM_ReadPhoneList(benchmark::State& state) {
  static const std::string path = phone_list_path();
  std::size_t entries = 0;
  for (auto _ : state) {
    auto phones = read_phone_list(path);
    entries = phones.size();
    benchmark::DoNotOptimize(phones.data());
  }
  state.counters["entries"] = static_cast<double>(entries);
}

BENCHMARK(BM_ReadPhoneList)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace offerscan::bench

BENCHMARK_MAIN();
