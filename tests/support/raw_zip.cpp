/*
 * Builds deflate streams and zip archives as strings, writing each header field by hand.
 * deflate_text and deflate_filled run their input through a Deflater and return a Deflated, whose
 * bytes, CRC and length raw_zip copies without compressing anything again. raw_zip walks the
 * entries twice: first for the local headers and data, noting where each one starts, then for the
 * central directory that points back to those places, with the end records after it.
 * central_directory_offset reads the directory's start back out of such an archive, and write_file
 * puts the bytes on disk.
 */
#include "support/raw_zip.h"

#include <zlib.h>

#include <fstream>
#include <stdexcept>

namespace offerscan::testing {
namespace {

// The put functions write the low byte first, so this value comes out as the bytes "PK" 03 04.
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint16_t kUtf8Names = 0x0800;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kDosTime = 0;
// A DOS date packs the years since 1980 above 4 bits of month and 5 bits of day: (44 << 9) | (1 <<
// 5) | 1 is 0x5821, 1 January 2024. Being fixed, it keeps the same entries giving the same bytes.
constexpr std::uint16_t kDosDate = ((2024 - 1980) << 9) | (1 << 5) | 1;
// All ones in a 32-bit field sends the reader to the zip64 extra field or end record for the real
// value.
constexpr std::uint32_t kZip64Marker = 0xFFFFFFFF;

// Little-endian, as zip wants it: 0x0800 goes out as 00 08. Bits above the field's width are
// dropped without notice.
void put16(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 2; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
void put32(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
void put64(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// One deflate stream fed in pieces: call add() with `last` false as often as needed, once with
// `last` true, then take(). Copying is barred because two destructors would end the same zlib
// state.
class Deflater {
 public:
  // The negative window bits leave out zlib's header and trailer, since a zip entry holds bare
  // deflate data.
  Deflater() {
    // Z_RLE finds the longest runs at once: the highest ratio, quickly.
    if (deflateInit2(&stream_, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_RLE) != Z_OK) {
      throw std::runtime_error("deflateInit2 failed");
    }
  }
  ~Deflater() { deflateEnd(&stream_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  void add(std::string_view bytes, bool last) {
    // The CRC and the size run over the bytes before compression, piece by piece, because the zip
    // headers describe the inflated content.
    result_.crc =
        static_cast<std::uint32_t>(crc32(result_.crc, reinterpret_cast<const Bytef*>(bytes.data()),
                                         static_cast<uInt>(bytes.size())));
    result_.size += bytes.size();
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream_.avail_in = static_cast<uInt>(bytes.size());
    char buffer[64 << 10];
    int status;
    // A full output buffer may mean that more is waiting, so deflate is called again. On the last
    // piece the loop also goes on until zlib reports the end of the stream; before that, zlib may
    // keep input back for a later call.
    do {
      stream_.next_out = reinterpret_cast<Bytef*>(buffer);
      stream_.avail_out = sizeof buffer;
      status = deflate(&stream_, last ? Z_FINISH : Z_NO_FLUSH);
      result_.data.append(buffer, sizeof buffer - stream_.avail_out);
    } while (stream_.avail_out == 0 || (last && status != Z_STREAM_END));
  }

  Deflated take() { return std::move(result_); }

 private:
  z_stream stream_{};
  Deflated result_;
};

// The limit itself counts: a declared size of exactly 0xFFFFFFFF would be read as the marker in a
// 32-bit field.
bool needs_zip64(const RawZipEntry& entry, const RawZipOptions& options) {
  return options.zip64 || entry.declared_size.value_or(0) >= kZip64Marker;
}

}  // namespace

Deflated deflate_text(std::string_view text) {
  Deflater deflater;
  deflater.add(text, true);
  return deflater.take();
}

Deflated deflate_filled(std::string_view prefix, char fill, std::uint64_t count,
                        std::string_view suffix) {
  Deflater deflater;
  deflater.add(prefix, false);
  const std::string chunk(1 << 20, fill);
  // One chunk is reused for the whole fill. A count of 2,500,000 takes two full chunks of
  // 1,048,576 and a last piece of 402,848.
  while (count > 0) {
    const std::uint64_t n = count < chunk.size() ? count : chunk.size();
    deflater.add(std::string_view(chunk).substr(0, n), false);
    count -= n;
  }
  deflater.add(suffix, true);
  return deflater.take();
}

std::string raw_zip(const std::vector<RawZipEntry>& entries, const RawZipOptions& options) {
  std::string out;
  std::vector<std::uint64_t> offsets;
  for (const RawZipEntry& entry : entries) {
    // Nothing is written for a sharing entry, but its offset is still recorded, so offsets[i]
    // belongs to entries[i] in the second pass. at() throws when the index is not that of an
    // earlier entry.
    if (entry.shares_data_of) {
      offsets.push_back(offsets.at(*entry.shares_data_of));
      continue;
    }
    offsets.push_back(out.size());
    const bool zip64 = needs_zip64(entry, options);
    // Only the inflated size can be made to differ; the compressed size stays true, so a reader
    // still finds where the data ends.
    const std::uint64_t size = entry.declared_size.value_or(entry.content.size);
    put32(out, kLocalSignature);
    put16(out, zip64 ? 45 : 20);
    put16(out, kUtf8Names);
    put16(out, kDeflated);
    put16(out, kDosTime);
    put16(out, kDosDate);
    put32(out, entry.content.crc);
    put32(out, zip64 ? kZip64Marker : entry.content.data.size());
    put32(out, zip64 ? kZip64Marker : size);
    put16(out, entry.name.size());
    // 20 bytes: 2 for the id, 2 for the length and 16 for two 64-bit sizes. Inside the field the
    // inflated size comes first, the reverse of the header's order.
    put16(out, zip64 ? 20 : 0);
    out += entry.name;
    if (zip64) {
      put16(out, 1);
      put16(out, 16);
      put64(out, size);
      put64(out, entry.content.data.size());
    }
    out += entry.content.data;
  }

  const std::uint64_t directory_offset = out.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const RawZipEntry& entry = entries[i];
    // The CRC and compressed size come from the entry that owns the data, the name and any
    // declared size from this one, so two records can declare different sizes for the same bytes.
    const RawZipEntry& data = entry.shares_data_of ? entries[*entry.shares_data_of] : entry;
    const bool zip64 = needs_zip64(entry, options);
    const std::uint64_t size = entry.declared_size.value_or(data.content.size);
    put32(out, kCentralSignature);
    put16(out, (3 << 8) | 45);  // made on Unix
    put16(out, zip64 ? 45 : 20);
    put16(out, kUtf8Names);
    put16(out, kDeflated);
    put16(out, kDosTime);
    put16(out, kDosDate);
    put32(out, data.content.crc);
    put32(out, zip64 ? kZip64Marker : data.content.data.size());
    put32(out, zip64 ? kZip64Marker : size);
    put16(out, entry.name.size());
    // 28 bytes here, as the directory's field also carries the 64-bit offset of the local header.
    put16(out, zip64 ? 28 : 0);
    put16(out, 0);               // comment
    put16(out, 0);               // disk
    put16(out, 0);               // internal attributes
    put32(out, 0100644u << 16);  // external attributes: a regular file
    put32(out, zip64 ? kZip64Marker : offsets[i]);
    out += entry.name;
    if (zip64) {
      put16(out, 1);
      put16(out, 24);
      put64(out, size);
      put64(out, data.content.data.size());
      put64(out, offsets[i]);
    }
  }
  // Taken before any end record is appended, so that it covers the directory records alone.
  const std::uint64_t directory_size = out.size() - directory_offset;

  if (options.zip64) {
    const std::uint64_t end64_offset = out.size();
    put32(out, kZip64EndSignature);
    put64(out, 44);  // the size of the rest of this record
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, entries.size());
    put64(out, entries.size());
    put64(out, directory_size);
    put64(out, directory_offset);
    // The locator stands directly before the end record, where readers look for it, and leads them
    // to the zip64 end record.
    put32(out, kZip64LocatorSignature);
    put32(out, 0);
    put64(out, end64_offset);
    put32(out, 1);
  }
  put32(out, kEndSignature);
  put16(out, 0);
  put16(out, 0);
  put16(out, options.zip64 ? 0xFFFF : entries.size());
  put16(out, options.zip64 ? 0xFFFF : entries.size());
  put32(out, options.zip64 ? kZip64Marker : directory_size);
  put32(out, options.zip64 ? kZip64Marker : directory_offset);
  // The comment length. Keeping it 0 fixes the end record at 22 bytes, which
  // central_directory_offset relies on.
  put16(out, 0);
  return out;
}

std::size_t central_directory_offset(std::string_view archive) {
  // The end record without a comment closes the archive; its last field but
  // one is the directory's offset.
  if (archive.size() < 22) throw std::runtime_error("no end record");
  // The last 2 bytes are the comment length, and the 4 before them the offset.
  const std::string_view field = archive.substr(archive.size() - 6, 4);
  std::size_t offset = 0;
  // Goes from the highest byte down: 00 01 00 00 gives 256. Without the unsigned cast, bytes from
  // 0x80 up would be sign-extended and spoil the result.
  for (int i = 3; i >= 0; --i) offset = (offset << 8) | static_cast<unsigned char>(field[i]);
  return offset;
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing first brings out errors in buffered writes. A file that could not be opened ends here
  // too, since the stream stays failed.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace offerscan::testing
