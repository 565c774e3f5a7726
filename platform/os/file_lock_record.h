// The layout of a lock file's record, shared by both systems' FileLock: two
// slots of kSlotSize bytes written in turn, each self-checking, so a write
// cut short leaves the other one whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace offerscan::lock_record {

inline constexpr std::size_t kSlotSize = 16 * 1024;

struct Slot {
  std::uint64_t sequence = 0;
  std::string text;
};

std::string slot_bytes(std::uint64_t sequence, const std::string& text);
std::optional<Slot> parse_slot(const std::string& bytes);
// The whole slot with the highest sequence in the file's bytes.
std::optional<Slot> newest(const std::string& file);

}  // namespace offerscan::lock_record
