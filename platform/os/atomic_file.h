// A file replaced atomically and durably: the new content goes to a temporary
// file beside the target, which commit() flushes to disk and renames over the
// target, then flushes the folder. Until commit() succeeds the target is never
// opened; the AtomicFile owns the temporary file and removes it when it is
// destroyed uncommitted, so a failed write leaves no trace.
#pragma once

#include <string>

namespace offerscan {

class AtomicFile {
 public:
  // Creates the temporary file; throws std::system_error with the system's
  // reason (the target's folder missing or not writable, a read-only file
  // system).
  explicit AtomicFile(std::string target);
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  // Descriptor of the temporary file, open for reading and writing.
  int fd() const { return fd_; }

  // fsync, rename over the target, fsync the folder. Throws std::system_error
  // when the data cannot be made durable or the rename fails (a folder at the
  // target); the target is then untouched and the temporary file is removed.
  // When only the folder's fsync fails it throws too, although the target
  // then already holds the complete new content: that content is not known
  // to survive a power cut.
  void commit();

 private:
  std::string target_;
  std::string temp_path_;
  int fd_ = -1;
  bool committed_ = false;
};

}  // namespace offerscan
