// The few questions the tool asks of the file system by path. Paths are UTF-8
// inside the tool; on Windows they become UTF-16 at the system call, so
// Chinese folder and file names work, and both "\" and "/" separate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace offerscan {

// Whether anything (a file, a folder, a link, even a dangling one) is at
// `path`. Throws std::system_error with the system's reason when that cannot
// be told (a folder on the way that may not be searched).
bool anything_at(const std::string& path);

// What is at `path`, links followed.
enum class PathKind { nothing, file, folder, other };
// Throws std::system_error with the system's reason when that cannot be told
// (no permission to search a folder on the way, a file on the way).
PathKind path_kind(const std::string& path);

// `path` made absolute against the current folder, without resolving links
// or asking whether anything is there; an absolute path comes back as it is.
// On failure (no current folder) `path` itself.
std::string absolute_path(const std::string& path);

// Removes the file at `path`; a file already gone is no failure. Throws
// std::system_error with the system's reason otherwise.
void remove_file(const std::string& path);

// The names (not paths) of the entries in `folder` whose names end with
// `suffix` and are longer than it, in no particular order. Windows leaves
// folders out; POSIX lists every kind of entry. A folder that cannot be
// listed gives none.
std::vector<std::string> files_in(const std::string& folder, const std::string& suffix);

// A file opened for reading by its path.
class InputFile {
 public:
  // Throws std::system_error with the system's reason (no such file, a
  // folder, no permission).
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Up to `size` bytes into `buffer`; 0 at the end of the file. Throws
  // std::system_error on a read error.
  std::size_t read(char* buffer, std::size_t size);
  // The size of the file when it was opened.
  std::uint64_t size() const { return size_; }

  // Up to `size` bytes, fewer only at the end of the file (reads that stop
  // short are repeated). Throws std::system_error on a read error.
  std::string read_at_most(std::size_t size) {
    std::string bytes(size, '\0');
    std::size_t used = 0;
    while (used < bytes.size()) {
      const std::size_t got = read(bytes.data() + used, bytes.size() - used);
      if (got == 0) break;
      used += got;
    }
    bytes.resize(used);
    return bytes;
  }

  struct Handle;

 private:
  std::unique_ptr<Handle> handle_;
  std::uint64_t size_ = 0;
};

}  // namespace offerscan
