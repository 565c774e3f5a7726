// Where the benchmarks write: OFFERSCAN_BENCH_DIR when set (bench/compare puts
// it in the build folder, on the disk a user's result would be on), else a
// folder under the system's temporary folder.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace offerscan::bench {

inline std::filesystem::path bench_folder() {
  const char* env = std::getenv("OFFERSCAN_BENCH_DIR");
  std::filesystem::path folder =
      env ? std::filesystem::path(env) : std::filesystem::temp_directory_path() / "offerscan-bench";
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace offerscan::bench
