// A fresh folder under the system's temporary folder for one test, removed
// with everything in it when the test ends.
#pragma once

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace offerscan::testing {

class ScratchDir {
 public:
  // A new folder of a random name (mkdtemp's way, which Windows lacks): an
  // existing folder is never taken over.
  ScratchDir() {
    std::random_device random;
    const auto temp = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      char name[32];
      std::snprintf(name, sizeof name, "offerscan-%08x", static_cast<unsigned>(random()));
      std::error_code error;
      if (std::filesystem::create_directory(temp / name, error)) path_ = temp / name;
    }
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace offerscan::testing
