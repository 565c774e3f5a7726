#include "platform/os/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

#include "platform/os/file_lock_record.h"

namespace offerscan {

struct FileLock::Handle {
  std::string path;
  int fd = -1;
  std::uint64_t sequence = 0;  // of the last record written by this holder
  bool released = false;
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

void write_at(int fd, const std::string& bytes, off_t offset) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
    if (wrote < 0) {
      if (errno == EINTR) continue;
      throw_errno();
    }
    done += static_cast<std::size_t>(wrote);
  }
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
  if (handle_->released) return;
  // Removed while still held, so no other run can lock this file and then see
  // it vanish; a run that opened it meanwhile finds it gone and starts again.
  ::unlink(handle_->path.c_str());
  ::close(handle_->fd);
}

void FileLock::release_keeping_file() {
  if (handle_->released) return;
  handle_->released = true;
  ::close(handle_->fd);
}

void FileLock::write_record(const std::string& text) {
  if (text.size() > kMaxRecord) throw std::system_error(EINVAL, std::generic_category());
  // Someone removed (or replaced) the lock file while the run held it: the
  // record must be where the next run looks, so the file is made again and
  // locked, and the record starts it afresh.
  if (!still_at_path(handle_->fd, handle_->path)) {
    std::unique_ptr<FileLock> again = try_acquire(handle_->path);
    if (!again) throw std::system_error(EWOULDBLOCK, std::generic_category());
    ::close(handle_->fd);
    handle_->fd = again->handle_->fd;
    handle_->sequence = 0;
    again->handle_->released = true;
  }
  // A new holder's first record starts the file afresh: slots left by an
  // earlier holder of the same path must not outrank it.
  // Both slots are written out whole at once, so that later records only
  // overwrite space the file already has: they still go down on a full disk.
  if (handle_->sequence == 0) {
    if (::ftruncate(handle_->fd, 0) != 0) throw_errno();
    write_at(handle_->fd, std::string(2 * lock_record::kSlotSize, '\0'), 0);
  }
  const std::uint64_t sequence = ++handle_->sequence;
  write_at(handle_->fd, lock_record::slot_bytes(sequence, text),
           static_cast<off_t>((sequence % 2) * lock_record::kSlotSize));
  if (::fdatasync(handle_->fd) != 0) throw_errno();
}

std::string FileLock::read_record() const {
  std::string file(2 * lock_record::kSlotSize, '\0');
  std::size_t got = 0;
  while (got < file.size()) {
    const ssize_t n =
        ::pread(handle_->fd, file.data() + got, file.size() - got, static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno();
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  file.resize(got);
  const auto slot = lock_record::newest(file);
  return slot ? slot->text : std::string();
}

}  // namespace offerscan
