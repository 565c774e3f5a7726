// A file replaced atomically and durably: the new content goes to a temporary
// file beside the target, which commit() flushes to disk and renames over the
// target in one step (rename and a flush of the folder on POSIX; MoveFileExW
// with REPLACE_EXISTING and WRITE_THROUGH on Windows, never ReplaceFileW,
// whose failures can leave the target gone). Until commit() succeeds the
// target is never opened; the AtomicFile owns the temporary file and removes
// it when it is destroyed uncommitted, so a failed write leaves no trace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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

  // Writes all `size` bytes at `offset` of the temporary file. Throws
  // std::system_error with the system's reason (a full disk).
  void write_at(std::uint64_t offset, const char* data, std::size_t size);

  // Flush, rename over the target, flush the folder. Throws std::system_error
  // when the data cannot be made durable or the rename fails; the target is
  // then untouched. A failed flush of the folder throws too, though the
  // target then holds the new content: it is not known to survive a power
  // cut. A target another program holds open (Windows) is waited for through
  // set_held_target_wait() and tried again until the wait throws; without a
  // wait the commit fails at once.
  void commit();

  struct Handle;

 private:
  std::string target_;
  std::unique_ptr<Handle> handle_;
  bool committed_ = false;
};

// Called by commit() before each new try at a held target, with how many
// tries failed so far (1 at the first call); returns when the next try is
// due, or throws to give up. What the user is told is the caller's
// (batch/run_stats.h). Only Windows ever calls it.
using HeldTargetWait = std::function<void(const std::string& target, unsigned failed_tries)>;
// Sets the process-wide wait; an empty function (the default) waits for
// nothing. Not safe to call while another thread saves.
void set_held_target_wait(HeldTargetWait wait);
// Told when a wait for a held target begins (true) and ends (false), however
// it ends, so a caller can leave that time out of its timings. Empty by
// default; not safe to call while another thread saves.
using HeldTargetWatch = std::function<void(bool waiting)>;
void set_held_target_watch(HeldTargetWatch watch);
// The wait in force, with the watch told around it; called by the
// implementations of commit(). False, with nothing waited and the watch told
// nothing, when no wait is set: the commit then fails.
bool wait_for_held_target(const std::string& target, unsigned failed_tries);

}  // namespace offerscan
