#include "platform/xlsx/zip_writer.h"

#include <zip.h>

#include <cstring>
#include <stdexcept>
#include <system_error>

#include "platform/lang/message.h"

namespace offerscan {
namespace {

// The archive's own source: libzip writes the archive through these commands
// straight into the caller's temporary file. Write positions are tracked here
// because libzip seeks back to complete each local header.
struct OutputTarget {
  AtomicFile* file = nullptr;
  zip_int64_t pos = 0;
  zip_int64_t end = 0;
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

}  // namespace offerscan
