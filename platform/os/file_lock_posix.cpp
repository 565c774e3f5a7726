#include "platform/os/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace offerscan {

struct FileLock::Handle {
  std::string path;
  int fd = -1;
};

namespace {

[[noreturn]] void throw_errno() {
  // The caller names the path; the message is the system's reason alone.
  throw std::system_error(errno, std::generic_category());
}

// A finishing run removes its lock file after it stops writing. A run that
// opened the file just before that removal holds a lock on a name no longer
// in the folder, and a third run could lock a new file at the path: the lock
// counts only while the path still names the locked file.
bool still_at_path(int fd, const std::string& path) {
  struct stat held {};
  struct stat named {};
  if (fstat(fd, &held) != 0) throw_errno();
  if (::stat(path.c_str(), &named) != 0) {
    if (errno == ENOENT) return false;
    throw_errno();
  }
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

std::unique_ptr<FileLock> FileLock::try_acquire(const std::string& path) {
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw_errno();
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      if (error == EWOULDBLOCK) return nullptr;
      errno = error;
      throw_errno();
    }
    bool current = false;
    try {
      current = still_at_path(fd, path);
    } catch (...) {
      ::close(fd);
      throw;
    }
    if (current) {
      auto handle = std::make_unique<Handle>();
      handle->path = path;
      handle->fd = fd;
      return std::unique_ptr<FileLock>(new FileLock(std::move(handle)));
    }
    ::close(fd);
  }
}

FileLock::FileLock(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

FileLock::~FileLock() {
  // Removed while still held, so no other run can lock this file and then see
  // it vanish; a run that opened it meanwhile finds it gone and starts again.
  ::unlink(handle_->path.c_str());
  ::close(handle_->fd);
}

}  // namespace offerscan
