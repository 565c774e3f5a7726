// An exclusive lock on a file beside a result, held for a whole run so that
// two live runs never write the same result. The lock belongs to the process:
// the system drops it when the process dies, however it dies, so a lock file
// left by a killed run blocks nobody. Implemented with flock on POSIX and
// LockFileEx on Windows.
#pragma once

#include <memory>
#include <string>

namespace offerscan {

class FileLock {
 public:
  // Creates `path` when missing and takes the lock without waiting. Returns
  // null when another live process holds it; throws std::system_error with
  // the system's reason when the file cannot be created or opened.
  static std::unique_ptr<FileLock> try_acquire(const std::string& path);
  // Removes the lock file, then releases the lock.
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  struct Handle;

 private:
  explicit FileLock(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

}  // namespace offerscan
