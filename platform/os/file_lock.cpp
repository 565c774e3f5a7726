#include "platform/os/file_lock_record.h"

#include <cstdint>
#include <cstdio>
#include <utility>

namespace offerscan::lock_record {
namespace {

std::uint64_t fnv1a(const char* data, std::size_t size) {
  std::uint64_t hash = 1469598103934665603ull;
  for (std::size_t i = 0; i < size; ++i) {
    // Without the cast, bytes above 0x7F would sign-extend where char is signed and change the
    // hash.
    hash ^= static_cast<unsigned char>(data[i]);
    hash *= 1099511628211ull;
  }
  return hash;
}

// The slot's text, when `bytes` hold a whole one (slot_bytes).
std::optional<Slot> parse_slot(const std::string& bytes) {
  if (bytes.size() < 22 || bytes.compare(0, 5, "OFLK ") != 0) return std::nullopt;
  unsigned long long checksum = 0;
  if (std::sscanf(bytes.c_str() + 5, "%16llx", &checksum) != 1) return std::nullopt;
  const std::size_t body_at = 22;
  const std::size_t line_end = bytes.find('\n', body_at);
  if (line_end == std::string::npos) return std::nullopt;
  unsigned long long sequence = 0;
  unsigned long long size = 0;
  if (std::sscanf(bytes.c_str() + body_at, "%llu %llu", &sequence, &size) != 2) {
    return std::nullopt;
  }
  // Tested before the sum below, so a corrupt huge size cannot overflow it.
  if (size > bytes.size() - line_end - 1) return std::nullopt;
  // For sequence 7 and text "abc" the body is "7 3\nabc": line_end is 25, giving 25 + 1 - 22 + 3 =
  // 7 bytes, padding left out.
  const std::size_t body_size = line_end + 1 - body_at + static_cast<std::size_t>(size);
  if (fnv1a(bytes.data() + body_at, body_size) != checksum) return std::nullopt;
  return Slot{sequence, bytes.substr(line_end + 1, static_cast<std::size_t>(size))};
}

}  // namespace

// A slot: "OFLK <sequence> <size> <checksum>\n" then the text, padded with
// zero bytes to kSlotSize. The checksum covers the header's sequence and size
// as well as the text.
std::string slot_bytes(std::uint64_t sequence, const std::string& text) {
  char head[96];
  const std::string body =
      std::to_string(sequence) + " " + std::to_string(text.size()) + "\n" + text;
  std::snprintf(head, sizeof head, "OFLK %016llx ",
                static_cast<unsigned long long>(fnv1a(body.data(), body.size())));
  std::string slot = head + body;
  // A text too long for the slot is cut here, and parse_slot then rejects it by its size.
  slot.resize(kSlotSize, '\0');
  return slot;
}

std::optional<Slot> newest(const std::string& file) {
  std::optional<Slot> best;
  for (std::size_t at = 0; at < 2 && at * kSlotSize < file.size(); ++at) {
    std::optional<Slot> slot = parse_slot(file.substr(at * kSlotSize, kSlotSize));
    // With sequences 4 and 5 the second slot wins; if 5 is damaged, 4 stands.
    if (slot && (!best || slot->sequence > best->sequence)) best = std::move(slot);
  }
  return best;
}

}  // namespace offerscan::lock_record

namespace offerscan {

using namespace lock_record;

void FileLock::write_record(const std::string& text) {
  if (text.size() > kMaxRecord) throw_refused(false);
  // Someone removed (or replaced) the lock file while the run held it: the
  // record must be where the next run looks, so the file is made again and
  // locked, the one that went is let go, and the record starts it afresh.
  if (!still_at_path(*handle_, path_)) {
    std::unique_ptr<FileLock> again = try_acquire(path_);
    if (!again) throw_refused(true);
    std::swap(handle_, again->handle_);
    again->release_keeping_file();
    sequence_ = 0;
  }
  // A new holder's first record starts the file afresh: slots left by an
  // earlier holder of the same path must not outrank it.
  // Both slots are written out whole at once, so that later records only
  // overwrite space the file already has: they still go down on a full disk.
  if (sequence_ == 0) {
    truncate(*handle_);
    write_at(*handle_, std::string(2 * kSlotSize, '\0'), 0);
  }
  ++sequence_;
  write_at(*handle_, slot_bytes(sequence_, text), (sequence_ % 2) * kSlotSize);
  flush(*handle_);
}

std::string FileLock::read_record() const {
  const std::optional<Slot> slot = newest(read_start(*handle_, 2 * kSlotSize));
  return slot ? slot->text : std::string();
}

}  // namespace offerscan
