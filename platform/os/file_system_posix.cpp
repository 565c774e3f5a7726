#include "platform/os/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace offerscan {

// Closed with the handle, also when the InputFile's constructor throws.
struct InputFile::Handle {
  int fd = -1;
  ~Handle() {
    if (fd >= 0) ::close(fd);
  }
};

namespace {

[[noreturn]] void throw_errno(int error) {
  throw std::system_error(error, std::generic_category());
}

}  // namespace

// lstat, so that a dangling link counts as something in the way rather than a
// free name to write through.
bool anything_at(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  throw_errno(errno);
}

std::vector<std::string> files_in(const std::string& folder, const std::string& suffix) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // The strict size test leaves out a name that is nothing but the suffix: ".csv" does not match
    // the suffix ".csv".
    if (name.size() > suffix.size() && name.ends_with(suffix)) names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

PathKind path_kind(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return PathKind::nothing;
    throw_errno(errno);
  }
  if (S_ISDIR(info.st_mode)) return PathKind::folder;
  return S_ISREG(info.st_mode) ? PathKind::file : PathKind::other;
}

std::string absolute_path(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::current_path(error);
  return error ? path : (folder / path).string();
}

void remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw_errno(errno);
}

InputFile::InputFile(const std::string& path) : handle_(std::make_unique<Handle>()) {
  handle_->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle_->fd < 0) throw_errno(errno);
  struct stat info {};
  if (::fstat(handle_->fd, &info) != 0) throw_errno(errno);
  if (S_ISDIR(info.st_mode)) throw_errno(EISDIR);
  size_ = static_cast<std::uint64_t>(info.st_size);
}

InputFile::~InputFile() = default;

std::size_t InputFile::read(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(handle_->fd, buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    // A signal before any byte arrived is no error, so the read is repeated.
    if (errno != EINTR) throw_errno(errno);
  }
}

}  // namespace offerscan
