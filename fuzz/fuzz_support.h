// Helpers of the fuzz targets: a scratch file and folder for the readers that
// take a path, and the rule that offerscan::Error is the expected outcome for
// bad input. One scratch place per process, reused for every input and
// removed at exit; it lives under TMPDIR so parallel jobs can be kept apart.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace offerscan::fuzz {

class Scratch {
 public:
  // A new folder of a random name (mkdtemp's way, which Windows lacks).
  Scratch() {
    std::random_device random;
    const auto temp = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
      char name[32];
      std::snprintf(name, sizeof name, "offerscan-fuzz-%08x", static_cast<unsigned>(random()));
      std::error_code error;
      if (std::filesystem::create_directory(temp / name, error)) root_ = temp / name;
    }
    if (root_.empty()) std::abort();
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // The path of the scratch file after writing `bytes` to it.
  std::string file(std::string_view bytes) const {
    const std::string path = (root_ / "input.xlsx").string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) std::abort();
    return path;
  }

  // An empty folder, emptied again on every call.
  std::string folder() const {
    const std::filesystem::path dir = root_ / "out";
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    std::filesystem::create_directory(dir);
    return dir.string();
  }

 private:
  std::filesystem::path root_;
};

inline const Scratch& scratch() {
  static const Scratch instance;
  return instance;
}

// offerscan::Error is how a reader refuses bad input; any other exception is
// a finding, so it aborts and libFuzzer (or the replay) reports the input.
template <typename Action>
void expect_only_errors(Action&& action) {
  try {
    action();
  } catch (const offerscan::Error&) {
  } catch (const std::exception& e) {
    std::fprintf(stderr, "unexpected exception: %s\n", e.what());
    std::abort();
  } catch (...) {
    std::fprintf(stderr, "unexpected exception of unknown type\n");
    std::abort();
  }
}

}  // namespace offerscan::fuzz
