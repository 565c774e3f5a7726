// offerscan-bench-probe: the measurements that need a process of their own,
// because peak memory is a property of the whole process.
//   read-phones PATH     reads the phone list once; prints entries, seconds and
//                        the peak RSS of the process
//   load-phones PATH     the same through the phone list's rules (cleaning and
//                        all) and the account a run gives of it, up to its
//                        "Read" line; prints numbers, seconds and the peak RSS
//   grow-rows N PATH     runs N subscribers through get_res into a new result
//                        workbook at PATH (pause not waited for, in-process
//                        simulator); prints at every quarter the rows, seconds,
//                        RSS, peak RSS and the size of the saved file
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "batch/list_account.h"
#include "batch/phone_list.h"
#include "bench/subscriber_run.h"

namespace offerscan::bench {
namespace {

using Seconds = std::chrono::duration<double>;

// VmHWM and VmRSS from /proc: getrusage's ru_maxrss can lag the current RSS,
// and the peak alone cannot show whether memory keeps growing.
long status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == field) {
      long kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(1 << 10, '\n');
  }
  return -1;
}

long peak_rss_kib() {
  return status_kib("VmHWM:");
}
long current_rss_kib() {
  return status_kib("VmRSS:");
}

int read_phones(const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  const auto phones = read_phone_list(path);
  const Seconds took = std::chrono::steady_clock::now() - start;
  std::printf("read_phones entries=%zu seconds=%.6f peak_rss_kib=%ld\n", phones.size(),
              took.count(), peak_rss_kib());
  return 0;
}

// The list as a run takes it: read, then the rules (leading rows, cleaning,
// cells that are not numbers), then the lines that tell of it (repeated
// numbers counted): what a run does before its "Read" line.
int load_phones(const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  const PhoneList list = load_phone_list(path);
  const std::vector<std::string> lines = list_account(list, path);
  if (lines.empty()) return 1;
  const Seconds took = std::chrono::steady_clock::now() - start;
  std::printf("load_phones numbers=%zu seconds=%.6f peak_rss_kib=%ld\n", list.numbers.size(),
              took.count(), peak_rss_kib());
  return 0;
}

int grow_rows(long rows, const std::string& path) {
  std::filesystem::create_directories(std::filesystem::absolute(path).parent_path());
  SubscriberRun run(path);
  const auto start = std::chrono::steady_clock::now();
  const long quarter = rows / 4 > 0 ? rows / 4 : 1;
  for (long i = 1; i <= rows; ++i) {
    run.next_subscriber();
    if (i % quarter == 0 || i == rows) {
      const Seconds took = std::chrono::steady_clock::now() - start;
      std::printf(
          "grow_rows rows=%ld seconds=%.3f rss_kib=%ld peak_rss_kib=%ld file_bytes=%ju "
          "connections=%zu\n",
          i, took.count(), current_rss_kib(), peak_rss_kib(),
          static_cast<std::uintmax_t>(std::filesystem::file_size(run.res_path())),
          run.connections());
      std::fflush(stdout);
    }
  }
  return 0;
}

int usage() {
  std::fprintf(
      stderr,
      "usage: offerscan-bench-probe read-phones PATH | load-phones PATH | grow-rows N PATH\n");
  return 2;
}

}  // namespace
}  // namespace offerscan::bench

int main(int argc, char** argv) {
  using namespace offerscan::bench;
  try {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "read-phones" && argc == 3) return read_phones(argv[2]);
    if (command == "load-phones" && argc == 3) return load_phones(argv[2]);
    if (command == "grow-rows" && argc == 4) return grow_rows(std::atol(argv[2]), argv[3]);
    return usage();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "offerscan-bench-probe: %s\n", error.what());
    return 1;
  }
}
