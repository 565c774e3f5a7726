// Writing a zip package whose entries are already compressed: each entry is
// handed over as its stored bytes (in pieces, so a large entry need not be
// joined into one buffer) together with its method, CRC-32 and inflated size,
// and libzip copies those bytes into the archive as they are. The caller owns
// the bytes and the file; nothing is re-deflated.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/atomic_file.h"

namespace offerscan {

struct ZipEntryData {
  std::string name;
  std::vector<std::string_view> pieces;  // stored bytes, concatenated in order
  std::uint16_t method = 0;              // ZIP_CM_STORE or ZIP_CM_DEFLATE
  std::uint32_t crc = 0;
  std::uint64_t size = 0;  // inflated
  std::time_t mtime = 0;
};

// Writes the archive into `file`, still empty.
// Throws std::system_error with the system's reason when a write fails, and
// std::runtime_error with libzip's reason for anything else.
void write_zip(AtomicFile& file, const std::vector<ZipEntryData>& entries);

}  // namespace offerscan
