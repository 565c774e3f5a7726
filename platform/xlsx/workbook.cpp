#include "platform/xlsx/workbook.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <stdexcept>
#include <system_error>

#include "platform/error.h"
#include "platform/lang/message.h"
#include "platform/os/atomic_file.h"
#include "platform/xlsx/new_package.h"
#include "platform/xlsx/row_xml.h"
#include "platform/xlsx/sheet_layout.h"
#include "platform/xlsx/xlsx_package.h"
#include "platform/xlsx/zip_writer.h"

namespace offerscan {

// The active sheet. Until the first append it is the part exactly as stored,
// which a save writes back unchanged; the first append turns it into a
// SheetStream (one inflating pass) and drops the stored bytes, so only one
// compressed copy of the sheet is ever kept.
struct Worksheet::Impl {
  std::string source;          // names the workbook in messages
  RawEntry* stored = nullptr;  // among the workbook's parts; emptied once `stream` exists
  SheetLayout layout;          // its last_row and used grow as rows are appended
  std::unique_ptr<SheetStream> stream;
  std::string tail;  // "</sheetData>" to the end of the part, inflated

  // `bulk`: rows of a one-off save (append_texts), compressed at the
  // fastest level as they gather.
  template <class Cells>
  void append_row(Cells cells, std::uint32_t style = 0, bool bulk = false);
  void open_stream();
};

namespace {

RawEntry deflated_part(std::string name, std::string_view text, std::time_t mtime) {
  return RawEntry{std::move(name), deflate_raw(text), ZIP_CM_DEFLATE,
                  crc_of(text),    text.size(),       mtime};
}

// Inflates a stored entry chunk by chunk. Its size and ratio were already
// checked by the package reader when the layout was scanned.
void inflate_entry(const RawEntry& e, const std::function<void(std::string_view)>& sink) {
  if (e.method == ZIP_CM_STORE) {
    sink(e.data);
    return;
  }
  z_stream zs{};
  if (inflateInit2(&zs, -15) != Z_OK) throw std::runtime_error(tr("cannot start inflate"));
  const ZStreamEnd end(&zs, inflateEnd);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(e.data.data()));
  zs.avail_in = static_cast<uInt>(e.data.size());
  unsigned char buf[65536];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    zs.next_out = buf;
    zs.avail_out = sizeof(buf);
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) throw std::runtime_error(tr("the sheet part is damaged"));
    sink(std::string_view(reinterpret_cast<char*>(buf), sizeof(buf) - zs.avail_out));
  }
}

}  // namespace

void Worksheet::Impl::open_stream() {
  const auto& dim = layout.dimension;
  // Regions of the stored part, in order: head | dimension element (rebuilt) |
  // body | "/>" of an empty <sheetData/> (dropped) | tail.
  std::uint64_t head_end = dim ? dim->begin : 0;
  std::uint64_t body_begin = dim ? dim->end : 0;
  std::uint64_t body_end = layout.data_end;
  std::uint64_t tail_begin = layout.data_self_closing ? body_end + 2 : body_end;
  std::string head;
  tail.clear();
  std::unique_ptr<SheetStream> s;
  auto start_body = [&]() {
    if (s) return;
    if (dim) head += "<" + layout.dimension_name + " ref=\"";
    s = std::make_unique<SheetStream>(head);
    if (dim) s->append("\"/>");
  };
  std::uint64_t pos = 0;
  inflate_entry(*stored, [&](std::string_view chunk) {
    auto take = [&](std::uint64_t begin, std::uint64_t end) -> std::string_view {
      std::uint64_t from = std::max(begin, pos), to = std::min(end, pos + chunk.size());
      return from < to ? chunk.substr(from - pos, to - from) : std::string_view();
    };
    head += take(0, head_end);
    std::string_view body = take(body_begin, body_end);
    if (!body.empty()) {
      start_body();
      s->append(body);
    }
    tail += take(tail_begin, UINT64_MAX);
    pos += chunk.size();
  });
  start_body();
  if (layout.data_self_closing) {
    s->append(">");
    tail.insert(0, "</" + layout.data_prefix + "sheetData>");
  }
  stream = std::move(s);
  stored->data = std::string();
}

template <class Cells>
void Worksheet::Impl::append_row(Cells cells, std::uint32_t style, bool bulk) {
  if (!stream) {
    try {
      open_stream();
    } catch (const std::exception& e) {
      throw SpreadsheetError(tr("{0}: {1}", source, e.what()));
    }
  }
  append_row_xml(stream->buffer(), layout.data_prefix, layout.last_row + 1, cells, layout.used,
                 style);
  ++layout.last_row;
  stream->take_buffer(bulk);
}

void Worksheet::append_row(const std::vector<CellValue>& values) {
  impl_->append_row(std::span<const CellValue>(values));
}

void Worksheet::append_texts(std::span<const std::string_view> texts) {
  impl_->append_row(texts, 0, true);
}

std::uint32_t Worksheet::last_row() const {
  return impl_->layout.last_row;
}

struct Workbook::Impl {
  std::vector<RawEntry> parts;  // every entry, in package order
  Worksheet::Impl sheet;
  Worksheet handle{&sheet};

  void point_sheet_at(std::string_view part) {
    sheet.stored = &*std::find_if(parts.begin(), parts.end(),
                                  [&](const RawEntry& entry) { return entry.name == part; });
  }
};

Workbook::Workbook(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

Worksheet& Workbook::active_sheet() {
  return impl_->handle;
}

Workbook Workbook::create() {
  return create_new(nullptr);
}

Workbook Workbook::create_with_header(const std::vector<HeaderColumn>& header) {
  return create_new(&header);
}

Workbook Workbook::create_new(const std::vector<HeaderColumn>* header) {
  auto impl = std::make_unique<Impl>();
  std::time_t now = std::time(nullptr);
  for (auto& [name, text] : new_package_parts(now, header)) {
    impl->parts.push_back(deflated_part(name, text, now));
    if (name == kNewSheetPart)
      impl->sheet.layout = scan_sheet(name, [&part_text = text](auto sink) { sink(part_text); });
  }
  impl->point_sheet_at(kNewSheetPart);
  impl->sheet.source = tr("new workbook");
  if (header) {
    std::vector<CellValue> texts;
    for (const HeaderColumn& column : *header) texts.emplace_back(column.text);
    impl->sheet.append_row(std::span<const CellValue>(texts), kHeaderCellStyle);
  }
  return Workbook(std::move(impl));
}

Workbook Workbook::load(const std::string& path) {
  XlsxPackage package = XlsxPackage::open(path);
  const SheetInfo& active = package.sheets()[package.active_tab()];
  if (!active.is_worksheet) {
    throw SpreadsheetError(
        tr("{0}: the active sheet \"{1}\" is not a worksheet", path, active.name));
  }
  auto impl = std::make_unique<Impl>();
  impl->sheet.source = path;
  for (std::size_t i = 0; i < package.entry_count(); ++i) {
    impl->parts.push_back(package.read_raw_entry(i));
  }
  impl->point_sheet_at(active.part);
  const RawEntry& stored = *impl->sheet.stored;
  if (stored.method != ZIP_CM_STORE && stored.method != ZIP_CM_DEFLATE) {
    throw SpreadsheetError(
        tr("{0}: {1} uses an unsupported compression method", path, active.part));
  }
  try {
    impl->sheet.layout =
        scan_sheet(active.part, [&](const auto& sink) { package.stream_entry(active.part, sink); });
  } catch (const SpreadsheetError&) {
    throw;
  } catch (const std::exception& e) {
    throw SpreadsheetError(tr("{0}: sheet \"{1}\": {2}", path, active.name, e.what()));
  }
  return Workbook(std::move(impl));
}

void Workbook::save(const std::string& path) {
  const Worksheet::Impl& sheet = impl_->sheet;
  std::vector<ZipEntryData> entries;
  try {
    for (const RawEntry& p : impl_->parts) {
      entries.push_back(
          &p == sheet.stored && sheet.stream
              ? sheet.stream->finish(p.name, sheet.layout.dimension ? sheet.layout.used.text() : "",
                                     sheet.tail)
              : ZipEntryData{p.name, {p.data}, p.method, p.crc, p.size, p.mtime});
    }
    AtomicFile file(path);
    write_zip(file, entries);
    file.commit();
  } catch (const InterruptedError&) {
    throw;  // Ctrl+C while another program held the file: the earlier save stands
  } catch (const std::system_error& e) {
    throw SpreadsheetError(
        in_both_languages([&] { return tr("{0}: cannot save: {1}", path, e.code().message()); }));
  } catch (const std::exception& e) {
    throw SpreadsheetError(
        in_both_languages([&] { return tr("{0}: cannot save: {1}", path, e.what()); }));
  }
}

}  // namespace offerscan
