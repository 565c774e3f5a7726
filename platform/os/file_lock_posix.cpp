#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/os/file_lock.h"
#include "platform/os/file_lock_record.h"

namespace offerscan {

// Closing the descriptor drops the lock.
struct FileLock::Handle {
  int fd = -1;
  ~Handle() {
    if (fd >= 0) ::close(fd);
  }
};

namespace {

[[noreturn]] void throw_errno(int error = errno) {
  // The caller names the path; the message is the system's reason alone.
  throw std::system_error(error, std::generic_category());
}

}  // namespace

namespace lock_record {

// A finishing run removes its lock file after it stops writing. A run that
// opened the file just before that removal holds a lock on a name no longer
// in the folder, and a third run could lock a new file at the path: the lock
// counts only while the path still names the locked file.
bool still_at_path(const FileLock::Handle& held, const std::string& path) {
  struct stat open {};
  struct stat named {};
  if (fstat(held.fd, &open) != 0) throw_errno();
  if (::stat(path.c_str(), &named) != 0) {
    if (errno == ENOENT) return false;
    throw_errno();
  }
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

void truncate(FileLock::Handle& file) {
  if (::ftruncate(file.fd, 0) != 0) throw_errno();
}

void write_at(FileLock::Handle& file, const std::string& bytes, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::pwrite(file.fd, bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(offset + done));
    if (wrote < 0) {
      if (errno == EINTR) continue;
      throw_errno();
    }
    done += static_cast<std::size_t>(wrote);
  }
}

void flush(FileLock::Handle& file) {
  if (::fdatasync(file.fd) != 0) throw_errno();
}

std::string read_start(const FileLock::Handle& file, std::size_t size) {
  std::string bytes(size, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n =
        ::pread(file.fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno();
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

void throw_refused(bool busy) {
  throw_errno(busy ? EWOULDBLOCK : EINVAL);
}

}  // namespace lock_record

std::unique_ptr<FileLock> FileLock::try_acquire(const std::string& path) {
  for (;;) {
    auto handle = std::make_unique<Handle>();
    handle->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (handle->fd < 0) throw_errno();
    if (::flock(handle->fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return nullptr;
      throw_errno();
    }
    if (lock_record::still_at_path(*handle, path)) {
      return std::unique_ptr<FileLock>(new FileLock(path, std::move(handle)));
    }
  }
}

FileLock::FileLock(std::string path, std::unique_ptr<Handle> handle)
    : path_(std::move(path)), handle_(std::move(handle)) {}

FileLock::~FileLock() {
  if (!handle_) return;
  // Removed while still held (the handle closes after), so no other run can
  // lock this file and then see it vanish; a run that opened it meanwhile
  // finds it gone and starts again.
  ::unlink(path_.c_str());
}

void FileLock::release_keeping_file() {
  handle_.reset();
}

}  // namespace offerscan
