// Writing the workbook's zip package. Its entries are handed over already
// compressed (the active sheet by the SheetStream below, whose deflate stream
// stays open between saves): each as its stored bytes (in pieces, so a large
// entry need not be joined into one buffer) together with its method, CRC-32
// and inflated size, and libzip copies those bytes into the archive as they
// are. The caller owns the bytes and the file; nothing is re-deflated.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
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

// A worksheet part kept as raw deflate data that grows at its end, so that a
// save costs time in proportion to what was appended, not to the sheet.
//
// The part is four segments, each of which ends on a byte boundary in a
// non-final block, so their concatenation is one valid deflate stream:
//   head       text before the dimension's value, compressed once
//   dimension  the used range, compressed afresh at every save
//   body       the rest of the head and every row: one deflate stream that
//              stays open and is fed each new row (gathered in a buffer and
//              compressed at the next save, or a mebibyte at a time)
//   tail       "</sheetData>..." to the end, finished on a copy of the body
//              stream at every save, so the body stream itself stays open
// The CRC-32 and length of each segment are kept and combined, never
// recomputed over the whole. The SheetStream owns all compressed bytes; the
// inflated sheet is never held.
class SheetStream {
 public:
  explicit SheetStream(std::string_view head);
  SheetStream(const SheetStream&) = delete;
  SheetStream& operator=(const SheetStream&) = delete;
  ~SheetStream();

  // Adds text to the body at the default level (a loaded sheet's rows, which
  // every later save of the file carries); throws std::runtime_error if zlib
  // fails (no memory).
  void append(std::string_view text);
  // The text of new rows not yet compressed, which the caller appends to
  // directly, then calls take_buffer().
  std::string& buffer() { return buffer_; }
  // Compresses the buffer once it holds kBulkBytes, at the default level, or
  // with `fastest` at zlib's fastest: a third of the time for a file about
  // 5% larger, for a bulk of rows saved once (the closing account of a long
  // list). What a save finds in the buffer gets the default level.
  void take_buffer(bool fastest = false);

  // Completes the part with the given dimension text and tail as the zip
  // entry `name`, leaving the body stream open for further appends. The
  // entry's pieces point into this object and hold until the next call.
  ZipEntryData finish(std::string name, std::string_view dimension, std::string_view tail);

 private:
  static constexpr std::size_t kBulkBytes = std::size_t{1} << 20;

  // Compresses what the buffer holds, if anything, at `level`, and empties it.
  void compress(int level);

  std::string head_z_;
  std::uint32_t head_crc_ = 0;
  std::uint64_t head_size_ = 0;
  z_stream body_{};
  int body_level_ = Z_DEFAULT_COMPRESSION;
  std::string buffer_;
  std::string body_z_;
  std::uint32_t body_crc_ = 0;
  std::uint64_t body_size_ = 0;
  std::string dimension_z_;  // of the last finish()
  std::string tail_z_;
};

// Ends a zlib stream (deflateEnd or inflateEnd) however its scope is left.
using ZStreamEnd = std::unique_ptr<z_stream, int (*)(z_streamp)>;

// Raw deflate of a text from a fresh state, ended with `flush`: Z_FINISH gives
// a whole stream (the small parts of a new package), Z_FULL_FLUSH a
// self-contained non-final segment that can stand before any other segment.
std::string deflate_raw(std::string_view text, int flush = Z_FINISH);

// The CRC-32 of a text of less than 4 GiB, as a zip entry records it.
std::uint32_t crc_of(std::string_view text);

}  // namespace offerscan
