#include "platform/xlsx/sheet_stream.h"

#include <zip.h>

#include <ctime>
#include <stdexcept>

#include "platform/lang/message.h"

namespace offerscan {
namespace {

constexpr int kWindowBits = -15;  // raw deflate, as zip entries hold it
constexpr int kMemLevel = 8;

void init_deflate(z_stream& zs) {
  zs = z_stream{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kWindowBits, kMemLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error(tr("cannot start deflate"));
  }
}

// Feeds `text` with `flush` and appends everything produced to `out`.
void run_deflate(z_stream& zs, std::string_view text, int flush, std::string& out) {
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  unsigned char buf[16384];
  for (;;) {
    zs.next_out = buf;
    zs.avail_out = sizeof(buf);
    int rc = deflate(&zs, flush);
    if (rc == Z_STREAM_ERROR) throw std::runtime_error(tr("deflate failed"));
    out.append(reinterpret_cast<char*>(buf), sizeof(buf) - zs.avail_out);
    if (flush == Z_FINISH) {
      if (rc == Z_STREAM_END) break;
    } else if (zs.avail_in == 0 && zs.avail_out != 0) {
      break;
    }
  }
}

std::uint32_t combine(std::uint32_t crc, std::uint32_t next, std::uint64_t next_len) {
  return static_cast<std::uint32_t>(crc32_combine(crc, next, static_cast<z_off_t>(next_len)));
}

// `text` compressed from a fresh state, ended with `flush`: Z_FULL_FLUSH gives
// a self-contained non-final segment that can stand before any other segment,
// Z_FINISH a whole raw-deflate stream.
std::string deflate_fresh(std::string_view text, int flush) {
  z_stream zs;
  init_deflate(zs);
  const ZStreamEnd end(&zs, deflateEnd);
  std::string out;
  run_deflate(zs, text, flush, out);
  return out;
}

}  // namespace

SheetStream::SheetStream(std::string_view head)
    : head_z_(deflate_fresh(head, Z_FULL_FLUSH)), head_crc_(crc_of(head)), head_size_(head.size()) {
  init_deflate(body_);
}

SheetStream::~SheetStream() {
  deflateEnd(&body_);
}

void SheetStream::append(std::string_view text) {
  if (!buffer_.empty()) {
    compress(buffer_, Z_DEFAULT_COMPRESSION);
    buffer_.clear();
  }
  compress(text, Z_DEFAULT_COMPRESSION);
}

void SheetStream::take_buffer(bool fastest) {
  if (buffer_.size() < kBulkBytes) return;
  compress(buffer_, fastest ? Z_BEST_SPEED : Z_DEFAULT_COMPRESSION);
  buffer_.clear();
}

void SheetStream::compress(std::string_view text, int level) {
  if (level != body_level_) {
    // The input so far is compressed at the old level first (zlib ends the
    // block); its output is part of the body like any other.
    unsigned char buf[16384];
    for (;;) {
      body_.next_in = nullptr;
      body_.avail_in = 0;
      body_.next_out = buf;
      body_.avail_out = sizeof(buf);
      const int rc = deflateParams(&body_, level, Z_DEFAULT_STRATEGY);
      body_z_.append(reinterpret_cast<char*>(buf), sizeof(buf) - body_.avail_out);
      if (rc == Z_OK) break;
      if (rc != Z_BUF_ERROR) throw std::runtime_error(tr("deflate failed"));
    }
    body_level_ = level;
  }
  // uInt is 32 bits; a single row never comes near, but a loaded sheet's
  // body arrives in chunks of any size.
  constexpr std::size_t kChunk = 1u << 30;
  while (!text.empty()) {
    std::string_view part = text.substr(0, kChunk);
    run_deflate(body_, part, Z_NO_FLUSH, body_z_);
    body_crc_ = combine(body_crc_, crc_of(part), part.size());
    body_size_ += part.size();
    text.remove_prefix(part.size());
  }
}

ZipEntryData SheetStream::finish(std::string name, std::string_view dimension,
                                 std::string_view tail) {
  if (!buffer_.empty()) {
    compress(buffer_, Z_DEFAULT_COMPRESSION);
    buffer_.clear();
  }
  dimension_z_ = deflate_fresh(dimension, Z_FULL_FLUSH);
  z_stream copy{};
  if (deflateCopy(&copy, &body_) != Z_OK) {
    throw std::runtime_error(tr("cannot copy deflate state"));
  }
  const ZStreamEnd end(&copy, deflateEnd);
  tail_z_.clear();
  run_deflate(copy, tail, Z_FINISH, tail_z_);
  std::uint32_t crc = combine(head_crc_, crc_of(dimension), dimension.size());
  crc = combine(crc, body_crc_, body_size_);
  crc = combine(crc, crc_of(tail), tail.size());
  return ZipEntryData{std::move(name),
                      {head_z_, dimension_z_, body_z_, tail_z_},
                      ZIP_CM_DEFLATE,
                      crc,
                      head_size_ + dimension.size() + body_size_ + tail.size(),
                      std::time(nullptr)};
}

std::string deflate_raw(std::string_view text) {
  return deflate_fresh(text, Z_FINISH);
}

std::uint32_t crc_of(std::string_view text) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

}  // namespace offerscan
