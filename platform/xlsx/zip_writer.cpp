#include "platform/xlsx/zip_writer.h"

#include <zip.h>

#include <cstring>
#include <ctime>
#include <stdexcept>
#include <system_error>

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

// The archive's own source: libzip writes the archive through these commands
// straight into the caller's temporary file. Write positions are tracked here
// because libzip seeks back to complete each local header.
struct OutputTarget {
  AtomicFile* file = nullptr;
  zip_int64_t pos = 0;
  zip_int64_t end = 0;
  // Kept beside libzip's own error so that fail() can throw the system's reason rather than the
  // general ZIP_ER_WRITE.
  std::error_code write_error;
  zip_error_t error;
};

zip_int64_t output_callback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* out = static_cast<OutputTarget*>(userdata);
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
          ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_BEGIN_WRITE,
          ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE,
          ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
    case ZIP_SOURCE_STAT: {
      // An empty file: libzip then starts a new archive instead of reading one.
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->valid = ZIP_STAT_SIZE;
      st->size = 0;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&out->error, data, len);
    case ZIP_SOURCE_BEGIN_WRITE:
      out->pos = out->end = 0;
      return 0;
    case ZIP_SOURCE_WRITE: {
      // No exception may cross libzip's C frames: the error waits here.
      try {
        out->file->write_at(zip_uint64_t(out->pos), static_cast<const char*>(data), len);
      } catch (const std::system_error& e) {
        out->write_error = e.code();
        zip_error_set(&out->error, ZIP_ER_WRITE, 0);
        return -1;
      }
      out->pos += zip_int64_t(len);
      if (out->pos > out->end) out->end = out->pos;
      return zip_int64_t(len);
    }
    case ZIP_SOURCE_SEEK_WRITE: {
      const zip_int64_t at = zip_source_seek_compute_offset(
          zip_uint64_t(out->pos), zip_uint64_t(out->end), data, len, &out->error);
      if (at < 0) return -1;
      out->pos = at;
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
      return out->pos;
    case ZIP_SOURCE_COMMIT_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE:
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_FREE:
    case ZIP_SOURCE_READ:
    case ZIP_SOURCE_TELL:
      return 0;
    default:
      zip_error_set(&out->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// One entry's stored bytes. The stat names the compression method, so
// libzip's zip_close copies the bytes as they are instead of compressing them.
struct EntryReader {
  const ZipEntryData* entry = nullptr;
  // The read cursor: the current piece and the bytes of it already handed out.
  std::size_t piece = 0;
  std::size_t offset = 0;
  zip_error_t error;
};

zip_int64_t entry_callback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* in = static_cast<EntryReader*>(userdata);
  const ZipEntryData& e = *in->entry;
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    case ZIP_SOURCE_OPEN:
      in->piece = 0;
      in->offset = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      zip_uint64_t done = 0;
      for (; done < len && in->piece < e.pieces.size(); ++in->piece, in->offset = 0) {
        const std::string_view rest = e.pieces[in->piece].substr(in->offset);
        const std::size_t n = std::min<std::size_t>(rest.size(), len - done);
        std::memcpy(static_cast<char*>(data) + done, rest.data(), n);
        done += n;
        if (n < rest.size()) {
          in->offset += n;
          break;
        }
      }
      return zip_int64_t(done);
    }
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      zip_uint64_t comp_size = 0;
      for (auto p : e.pieces) comp_size += p.size();
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC |
                  ZIP_STAT_MTIME | ZIP_STAT_ENCRYPTION_METHOD;
      st->size = e.size;
      st->comp_size = comp_size;
      st->comp_method = e.method;
      st->crc = e.crc;
      st->mtime = e.mtime;
      st->encryption_method = ZIP_EM_NONE;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&in->error, data, len);
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
      return 0;
    default:
      zip_error_set(&in->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

[[noreturn]] void fail(const OutputTarget& out, const std::string& reason) {
  if (out.write_error) throw std::system_error(out.write_error, tr("cannot write"));
  throw std::runtime_error(reason);
}

// Releases `error`: zip_error_strerror allocates the text it returns inside it.
std::string reason_of(zip_error_t* error) {
  std::string reason = zip_error_strerror(error);
  zip_error_fini(error);
  return reason;
}

}  // namespace

void write_zip(AtomicFile& file, const std::vector<ZipEntryData>& entries) {
  OutputTarget out;
  out.file = &file;
  zip_error_init(&out.error);
  std::vector<EntryReader> readers(entries.size());
  for (auto& r : readers) zip_error_init(&r.error);

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_function_create(output_callback, &out, &error);
  if (src == nullptr) fail(out, reason_of(&error));
  zip_t* za = zip_open_from_source(src, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (za == nullptr) {
    zip_source_free(src);
    fail(out, reason_of(&error));
  }
  auto abandon = [&]() {
    const std::string reason = zip_strerror(za);  // the archive owns the text
    zip_discard(za);
    fail(out, reason);
  };

  for (std::size_t i = 0; i < entries.size(); ++i) {
    readers[i].entry = &entries[i];
    zip_source_t* es = zip_source_function(za, entry_callback, &readers[i]);
    if (es == nullptr) abandon();
    zip_int64_t index = zip_file_add(za, entries[i].name.c_str(), es, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(es);
      abandon();
    }
    // A stored entry stays stored; libzip would otherwise deflate it.
    if (entries[i].method == ZIP_CM_STORE &&
        zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_STORE, 0) != 0) {
      abandon();
    }
  }
  if (zip_close(za) != 0) abandon();
}

SheetStream::SheetStream(std::string_view head)
    : head_z_(deflate_raw(head, Z_FULL_FLUSH)), head_crc_(crc_of(head)), head_size_(head.size()) {
  init_deflate(body_);
}

SheetStream::~SheetStream() {
  deflateEnd(&body_);
}

void SheetStream::append(std::string_view text) {
  buffer_ += text;
  compress(Z_DEFAULT_COMPRESSION);
}

void SheetStream::take_buffer(bool fastest) {
  if (buffer_.size() >= kBulkBytes) compress(fastest ? Z_BEST_SPEED : Z_DEFAULT_COMPRESSION);
}

void SheetStream::compress(int level) {
  if (buffer_.empty()) return;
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
  for (std::string_view text = buffer_; !text.empty();) {
    std::string_view part = text.substr(0, kChunk);
    run_deflate(body_, part, Z_NO_FLUSH, body_z_);
    body_crc_ = combine(body_crc_, crc_of(part), part.size());
    body_size_ += part.size();
    text.remove_prefix(part.size());
  }
  buffer_.clear();
}

ZipEntryData SheetStream::finish(std::string name, std::string_view dimension,
                                 std::string_view tail) {
  compress(Z_DEFAULT_COMPRESSION);
  dimension_z_ = deflate_raw(dimension, Z_FULL_FLUSH);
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

std::string deflate_raw(std::string_view text, int flush) {
  z_stream zs;
  init_deflate(zs);
  const ZStreamEnd end(&zs, deflateEnd);
  std::string out;
  run_deflate(zs, text, flush, out);
  return out;
}

std::uint32_t crc_of(std::string_view text) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

}  // namespace offerscan
