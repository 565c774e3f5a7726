// Zip archives written byte by byte, for tests that need what no zip library
// writes: sizes that lie, central-directory entries sharing local data, zip64
// records on small entries, archives cut short. Also raw deflate streams of
// any length made chunk by chunk, so a 1 GiB bomb never sits in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace offerscan::testing {

// Raw deflate data (no zlib header) with the CRC-32 and length of what it
// inflates to.
struct Deflated {
  std::string data;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
};

Deflated deflate_text(std::string_view text);
// `prefix`, then `count` copies of `fill`, then `suffix`, deflated 1 MiB at a
// time.
Deflated deflate_filled(std::string_view prefix, char fill, std::uint64_t count,
                        std::string_view suffix);

struct RawZipEntry {
  std::string name;
  Deflated content;
  // The inflated size that the headers declare; the true one when unset.
  std::optional<std::uint64_t> declared_size;
  // Index of an earlier entry whose local header and data this entry's
  // central-directory record points to instead of having its own.
  std::optional<std::size_t> shares_data_of;
};

struct RawZipOptions {
  // Zip64 extra fields on every entry and the zip64 end records, whatever the
  // sizes (an entry whose declared size needs zip64 gets its fields anyway).
  bool zip64 = false;
};

// The bytes of the archive; entries are deflated (method 8).
std::string raw_zip(const std::vector<RawZipEntry>& entries, const RawZipOptions& options = {});

// The offset at which the central directory of `archive` starts.
std::size_t central_directory_offset(std::string_view archive);

void write_file(const std::string& path, std::string_view bytes);

}  // namespace offerscan::testing
