// An exclusive lock on a file beside a result, held for a whole run so that
// two live runs never write the same result. The lock belongs to the process:
// the system drops it when the process dies, however it dies, so a lock file
// left by a killed run blocks nobody; the file itself stays, with the last
// record its holder wrote, for a later run to read. Implemented with flock on
// POSIX and LockFileEx on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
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

  // The holder's record: a short text that must survive its holder's death
  // at any moment. It is kept in two slots written in turn, each with a
  // sequence number and a checksum, and flushed to disk before write_record
  // returns, so a death during a write leaves the previous record readable.
  // Throws std::system_error with the system's reason.
  void write_record(const std::string& text);
  // The newest whole record in the file; empty when none was ever completed.
  std::string read_record() const;
  // Releases the lock and leaves the file, with its record, where it is;
  // neither record call may follow.
  void release_keeping_file();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  struct Handle;

  // The largest record write_record takes.
  static constexpr std::size_t kMaxRecord = 16 * 1024 - 64;

 private:
  FileLock(std::string path, std::unique_ptr<Handle> handle);
  std::string path_;
  // Null once released.
  std::unique_ptr<Handle> handle_;
  std::uint64_t sequence_ = 0;  // of the last record written by this holder
};

}  // namespace offerscan
