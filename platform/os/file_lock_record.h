// The part of FileLock that both systems share (file_lock.cpp): the record's
// layout, two slots of kSlotSize bytes written in turn, each self-checking,
// so a write cut short leaves the other one whole; and the few calls on the
// open lock file that each system makes its own way (file_lock_posix.cpp,
// file_lock_win32.cpp), which throw std::system_error with the system's
// reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/os/file_lock.h"

namespace offerscan::lock_record {

inline constexpr std::size_t kSlotSize = 16 * 1024;

struct Slot {
  std::uint64_t sequence = 0;
  std::string text;
};

std::string slot_bytes(std::uint64_t sequence, const std::string& text);
// The whole slot with the highest sequence in the file's bytes.
std::optional<Slot> newest(const std::string& file);

// Whether `path` still names the file that `held` has open.
bool still_at_path(const FileLock::Handle& held, const std::string& path);
// Cuts the file to nothing.
void truncate(FileLock::Handle& file);
void write_at(FileLock::Handle& file, const std::string& bytes, std::uint64_t offset);
// Flushes the file's data to disk.
void flush(FileLock::Handle& file);
// Up to `size` bytes from the start of the file.
std::string read_start(const FileLock::Handle& file, std::size_t size);
// A record too long (`busy` false), or a lock file made again that another
// run took first (`busy` true).
[[noreturn]] void throw_refused(bool busy);

}  // namespace offerscan::lock_record
