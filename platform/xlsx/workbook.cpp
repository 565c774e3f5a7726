#include "platform/xlsx/workbook.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/error.h"
#include "platform/lang/message.h"
#include "platform/os/atomic_file.h"
#include "platform/xlsx/ooxml_text.h"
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

// Readers collapse or trim white space unless told to keep it (a tab, LF or CR
// anywhere counts, so only a space need be looked for at the ends).
bool needs_preserve(std::string_view text) {
  return !text.empty() && (text.front() == ' ' || text.back() == ' ' ||
                           text.find_first_of("\t\n\r") != std::string_view::npos ||
                           text.find("  ") != std::string_view::npos);
}

template <typename T>
std::string number_text(T value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof(buf), value);
  return std::string(buf, end);
}

// The XML of one appended worksheet row: texts as inline strings, numbers in
// their shortest round-trip form, booleans as 1/0, and no cell at all for an
// empty value. Element names take the prefix of the sheet's sheetData, so a
// row fits sheets written with a namespace prefix. The XML is appended to the
// caller's buffer: a million rows of one save build no string of their own.
// A value that a spreadsheet cannot hold (a number that is not finite) or a
// row past the sheet's limits throws SpreadsheetError naming the cell, and
// undo() then takes the row back out of the buffer.
class RowWriter {
 public:
  RowWriter(std::string& out, std::string_view prefix, std::uint32_t row, std::size_t values,
            std::uint32_t style)
      : out_(out),
        prefix_(prefix),
        row_(row),
        row_text_(std::to_string(row)),
        rollback_(out.size()) {
    if (row == 0 || row > kMaxRows) {
      throw SpreadsheetError(
          tr("row {0}: the sheet is full (at most {1} rows)", row_text_, kMaxRows));
    }
    if (values > kMaxColumns) {
      throw SpreadsheetError(
          tr("row {0}: {1} values, at most {2} fit in a row", row_text_, values, kMaxColumns));
    }
    if (style != 0) style_ = " s=\"" + std::to_string(style) + "\"";
    open("row");
    out_ += " r=\"";
    out_ += row_text_;
    out_ += "\">";
  }

  // An empty text writes no cell.
  void cell(std::uint32_t column, std::string_view text) {
    if (text.empty()) return;
    begin_cell(column);
    out_ += " t=\"inlineStr\">";
    open("is");
    out_ += '>';
    open("t");
    if (needs_preserve(text)) out_ += " xml:space=\"preserve\"";
    out_ += '>';
    append_ooxml_escapes(out_, text, /*markup=*/true);
    close("t");
    close("is");
    close("c");
  }

  void cell(std::uint32_t column, const CellValue& v) {
    if (const auto* s = std::get_if<std::string>(&v)) {
      // Empty text shows exactly like no cell; writing none keeps the
      // sheet's counts (COUNTA) honest.
      cell(column, std::string_view(*s));
    } else if (const auto* d = std::get_if<double>(&v)) {
      if (!std::isfinite(*d)) {
        throw SpreadsheetError(tr("cell {0}: the number {1} cannot be stored in a spreadsheet",
                                  column_letters(column) + row_text_, number_text(*d)));
      }
      value_cell(column, "", number_text(*d));
    } else if (const auto* n = std::get_if<std::int64_t>(&v)) {
      value_cell(column, "", number_text(*n));
    } else if (const auto* b = std::get_if<bool>(&v)) {
      value_cell(column, " t=\"b\"", *b ? "1" : "0");
    }
  }

  void end(UsedRange& used) {
    close("row");
    if (first_column_ != 0) {
      used.add(first_column_, row_);
      used.add(last_column_, row_);
    }
  }

  void undo() { out_.resize(rollback_); }

 private:
  // Begins the cell of 1-based `column`, its start tag left open.
  void begin_cell(std::uint32_t column) {
    open("c");
    out_ += " r=\"";
    out_ += column_letters(column);
    out_ += row_text_;
    out_ += '"';
    out_ += style_;
    if (first_column_ == 0) first_column_ = column;
    last_column_ = column;
  }
  void value_cell(std::uint32_t column, std::string_view type, std::string_view value) {
    begin_cell(column);
    out_ += type;
    out_ += '>';
    open("v");
    out_ += '>';
    out_ += value;
    close("v");
    close("c");
  }
  void open(std::string_view name) {
    out_ += '<';
    out_ += prefix_;
    out_ += name;
  }
  void close(std::string_view name) {
    out_ += "</";
    out_ += prefix_;
    out_ += name;
    out_ += '>';
  }

  std::string& out_;
  std::string_view prefix_;
  std::uint32_t row_;
  std::string row_text_;
  std::size_t rollback_;
  std::string style_;
  std::uint32_t first_column_ = 0;
  std::uint32_t last_column_ = 0;
};

constexpr const char* kNewSheetPart = "xl/worksheets/sheet1.xml";
constexpr const char* kNewSheetName = "Sheet1";

// The cellXfs index of a header cell: bold, otherwise plain.
constexpr std::uint32_t kHeaderCellStyle = 1;

constexpr const char* kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// From the count of seconds alone (no gmtime_r, which Windows lacks).
std::string w3cdtf(std::time_t t) {
  using namespace std::chrono;
  const sys_seconds at{seconds{t}};
  const auto day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss time{at - day};
  char buf[80];  // room for any value the types allow, which -Wformat-truncation counts
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02ld:%02ld:%02ldZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                static_cast<long>(time.seconds().count()));
  return buf;
}

// With a header row, row 1 frozen above the scrolling pane and the cursor in
// the first cell below it.
std::string sheet_view(const std::vector<HeaderColumn>* header) {
  if (header == nullptr) return "<sheetView tabSelected=\"1\" workbookViewId=\"0\"/>";
  return "<sheetView tabSelected=\"1\" workbookViewId=\"0\">"
         "<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"
         "<selection pane=\"bottomLeft\" activeCell=\"A2\" sqref=\"A2\"/>"
         "</sheetView>";
}

// The <cols> element for the columns that have a width; "" when none has.
std::string columns(const std::vector<HeaderColumn>* header) {
  if (header == nullptr) return "";
  std::string cols;
  for (std::size_t i = 0; i < header->size(); ++i) {
    // 255 characters is the widest column spreadsheet programs accept.
    const double width = std::min((*header)[i].width, 255.0);
    if (!(width > 0)) continue;
    const std::string n = std::to_string(i + 1);
    cols += "<col min=\"" + n + "\" max=\"" + n + "\" width=\"" + number_text(width) +
            "\" customWidth=\"1\"/>";
  }
  return cols.empty() ? "" : "<cols>" + cols + "</cols>";
}

// The content type of `part`, one of the Office Open XML family.
std::string override_of(std::string_view part, std::string_view type) {
  return "<Override PartName=\"/" + std::string(part) +
         "\" ContentType=\"application/vnd.openxmlformats-" + std::string(type) + "\"/>";
}

// A relationships part of (Id, Type, Target) triples.
std::string relationships(std::initializer_list<std::array<std::string, 3>> links) {
  std::string out = std::string(kDecl) +
                    "<Relationships "
                    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const auto& [id, type, target] : links) {
    out += "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"/>";
  }
  return out + "</Relationships>";
}

// The parts of a new workbook with one empty worksheet: everything Excel,
// LibreOffice and WPS need to open it without offering a repair, and nothing
// more (a regular and a bold font, the two fills every styles part must start
// with, a plain cell format and a bold one for header cells, no shared
// strings: rows are written with inline strings). (entry name, content) in
// the order they are written; `created` goes into the document properties.
// With a `header`, the sheet opens laid out for it: row 1 frozen in view (the
// rows below scroll under it) and each column at its width.
std::vector<std::pair<std::string, std::string>> new_package_parts(
    std::time_t created, const std::vector<HeaderColumn>* header) {
  std::string when = w3cdtf(created);
  return {
      {"[Content_Types].xml",
       std::string(kDecl) +
           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" "
           "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>" +
           override_of("xl/workbook.xml", "officedocument.spreadsheetml.sheet.main+xml") +
           override_of(kNewSheetPart, "officedocument.spreadsheetml.worksheet+xml") +
           override_of("xl/styles.xml", "officedocument.spreadsheetml.styles+xml") +
           override_of("docProps/core.xml", "package.core-properties+xml") +
           override_of("docProps/app.xml", "officedocument.extended-properties+xml") + "</Types>"},
      {"_rels/.rels",
       relationships({{"rId1", std::string(kRel) + "/officeDocument", "xl/workbook.xml"},
                      {"rId2",
                       "http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
                       "core-properties",
                       "docProps/core.xml"},
                      {"rId3", std::string(kRel) + "/extended-properties", "docProps/app.xml"}})},
      {"docProps/app.xml",
       std::string(kDecl) +
           "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
           "extended-properties\" xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/"
           "2006/docPropsVTypes\"><Application>offerscan</Application></Properties>"},
      {"docProps/core.xml",
       std::string(kDecl) +
           "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/"
           "metadata/core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:dcterms=\"http://purl.org/dc/terms/\" "
           "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
           "<dcterms:created xsi:type=\"dcterms:W3CDTF\">" +
           when +
           "</dcterms:created>"
           "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">" +
           when +
           "</dcterms:modified>"
           "</cp:coreProperties>"},
      {"xl/workbook.xml", std::string(kDecl) + "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" +
                              kRel +
                              "\">"
                              "<bookViews><workbookView activeTab=\"0\"/></bookViews>"
                              "<sheets><sheet name=\"" +
                              kNewSheetName +
                              "\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
                              "</workbook>"},
      {"xl/_rels/workbook.xml.rels",
       relationships({{"rId1", std::string(kRel) + "/worksheet", "worksheets/sheet1.xml"},
                      {"rId2", std::string(kRel) + "/styles", "styles.xml"}})},
      {"xl/styles.xml",
       std::string(kDecl) + "<styleSheet xmlns=\"" + kMain +
           "\">"
           "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/>"
           "</font><font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/>"
           "</font></fonts>"
           "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
           "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
           "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border>"
           "</borders>"
           "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
           "</cellStyleXfs>"
           "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
           "xfId=\"0\"/><xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
           "applyFont=\"1\"/></cellXfs>"
           "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
           "</cellStyles></styleSheet>"},
      {kNewSheetPart,
       std::string(kDecl) + "<worksheet xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
           "\">"
           "<dimension ref=\"A1\"/>"
           "<sheetViews>" +
           sheet_view(header) +
           "</sheetViews>"
           "<sheetFormatPr defaultRowHeight=\"15\"/>" +
           columns(header) +
           "<sheetData/>"
           "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
           "footer=\"0.3\"/>"
           "</worksheet>"},
  };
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
  RowWriter writer(stream->buffer(), layout.data_prefix, layout.last_row + 1, cells.size(), style);
  try {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      writer.cell(static_cast<std::uint32_t>(i + 1), cells[i]);
    }
  } catch (...) {
    writer.undo();
    throw;
  }
  writer.end(layout.used);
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
  // Points at the neighbouring member. Impl stays at one heap address, so moving the Workbook
  // leaves the handle valid.
  Worksheet handle{&sheet};

  void point_sheet_at(std::string_view part) {
    sheet.stored = &*std::find_if(parts.begin(), parts.end(),
                                  [&](const RawEntry& entry) { return entry.name == part; });
  }
};

Workbook::Workbook(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// These are defaulted here, where Impl is complete, as unique_ptr needs for deleting it.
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
    impl->parts.push_back(
        {name, deflate_raw(text), ZIP_CM_DEFLATE, crc_of(text), text.size(), now});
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
