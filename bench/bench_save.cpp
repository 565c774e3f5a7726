// One append + save of a row of twelve values on a result workbook that
// already holds N rows, against the floor: writing, fsyncing and renaming a
// file of the same size into the same folder.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "batch/result_workbook.h"
#include "bench/bench_folder.h"
#include "bench/bench_rows.h"
#include "platform/xlsx/workbook.h"

namespace offerscan::bench {
namespace {

namespace fs = std::filesystem;

// A result file of `rows` subscriber rows, made the way a run makes it, kept
// as a pristine copy: every run of a case starts from it, so the row count
// drifts only by that run's own appends.
std::string pristine(long rows) {
  static std::map<long, std::string> made;
  auto& path = made[rows];
  if (path.empty()) {
    path = (bench_folder() / ("pristine-" + std::to_string(rows) + ".xlsx")).string();
    fs::remove(path);
    Workbook workbook = init(path);
    for (long i = 0; i < rows; ++i) workbook.active_sheet().append_row(result_row(i));
    workbook.save(path);
  }
  return path;
}

void BM_AppendSave(benchmark::State& state) {
  const long rows = state.range(0);
  const std::string path = (bench_folder() / ("save-" + std::to_string(rows) + ".xlsx")).string();
  fs::copy_file(pristine(rows), path, fs::copy_options::overwrite_existing);
  const auto start_bytes = fs::file_size(path);
  // Loaded as a run holds it: init reads the result file back before the first row.
  Workbook workbook = Workbook::load(path);
  long next = rows;
  // The first append after a load re-encodes the sheet once into a stream that
  // later rows continue; a run pays it at its first subscriber only, so it is
  // reported apart from the steady cost of a save.
  const auto first_start = std::chrono::steady_clock::now();
  workbook.active_sheet().append_row(result_row(next++));
  workbook.save(path);
  const std::chrono::duration<double, std::milli> first =
      std::chrono::steady_clock::now() - first_start;
  for (auto _ : state) {
    workbook.active_sheet().append_row(result_row(next++));
    workbook.save(path);
  }
  state.counters["file_bytes"] = static_cast<double>(start_bytes);
  state.counters["first_save_ms"] = first.count();
}

void write_fsync_rename(const std::string& data, const std::string& target) {
  std::string temp = target + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + temp);
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) throw std::runtime_error("cannot write " + temp);
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) throw std::runtime_error("cannot sync " + temp);
  if (std::rename(temp.c_str(), target.c_str()) != 0) throw std::runtime_error("cannot rename");
  int dir = ::open(fs::path(target).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// The floor: the same number of bytes as our file at that size, written,
// fsynced and renamed the way our save does it, with nothing computed.
void BM_FloorWriteFsyncRename(benchmark::State& state) {
  std::string data(static_cast<std::size_t>(fs::file_size(pristine(state.range(0)))), 'x');
  std::string target = (bench_folder() / ("floor-" + std::to_string(state.range(0)))).string();
  for (auto _ : state) write_fsync_rename(data, target);
  state.counters["file_bytes"] = static_cast<double>(data.size());
}

// A fixed, small number of saves per run keeps the workbook near its nominal
// size; bench/compare asks for several runs and takes their median.
constexpr int kSavesPerRun = 20;

BENCHMARK(BM_AppendSave)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(kSavesPerRun)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorWriteFsyncRename)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(kSavesPerRun)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace offerscan::bench

BENCHMARK_MAIN();
