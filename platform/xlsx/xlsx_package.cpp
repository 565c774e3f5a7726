#include "platform/xlsx/xlsx_package.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "platform/error.h"
#include "platform/lang/message.h"
#include "platform/os/file_system.h"
#include "platform/text/ascii.h"
#include "platform/xlsx/xml_stream.h"

namespace offerscan {
namespace {

constexpr std::size_t kChunkBytes = 128 << 10;

[[noreturn]] void fail(const std::string& path, const std::string& reason) {
  throw SpreadsheetError(tr("{0}: {1}", path, reason));
}

// What follows the last `separator` (npos + 1 is 0: all of it when there is none).
std::string_view after_last(std::string_view text, char separator) {
  return text.substr(text.rfind(separator) + 1);
}

// A structural part (relationships, the workbook) as a small tree: these
// parts are a few KiB, and the package's limits bound them all the same.
struct Element {
  std::string name;                                             // local
  std::vector<std::pair<std::string, std::string>> attributes;  // qualified name, value
  std::vector<Element> children;

  // The first child of that name, or an element with nothing in it.
  const Element& child(std::string_view local) const {
    static const Element kNone;
    const auto found = std::ranges::find(children, local, &Element::name);
    return found == children.end() ? kNone : *found;
  }
  // `prefixed` takes only a name with a prefix ("r:id", not "id").
  std::string_view attribute(std::string_view local, bool prefixed = false) const {
    for (const auto& [qualified, value] : attributes) {
      if (prefixed && qualified.find(':') == std::string::npos) continue;
      if (after_last(qualified, ':') == local) return value;
    }
    return {};
  }
};

class TreeBuilder : public XmlStreamHandler {
 public:
  Element root;

  void start(std::string_view local, const char** attributes) override {
    Element* element = &root;
    if (!open_.empty()) element = &open_.back()->children.emplace_back();
    element->name = local;
    for (; attributes[0]; attributes += 2)
      element->attributes.emplace_back(attributes[0], attributes[1]);
    open_.push_back(element);
  }
  void end(std::string_view) override { open_.pop_back(); }

 private:
  std::vector<Element*> open_;  // only the last may gain children, so the others stay put
};

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned value = 0;
    if (text[i] == '%' && i + 2 < text.size() &&
        std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr ==
            text.data() + i + 3) {
      out.push_back(static_cast<char>(value));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The folder of a part name, with its trailing slash ("" for the root).
std::string_view folder_of(std::string_view part) {
  return part.substr(0, part.rfind('/') + 1);
}

// The rels part that holds the relationships of `part` ("" is the package).
std::string rels_part_of(std::string_view part) {
  const auto folder = folder_of(part);
  return std::string(folder) + "_rels/" + std::string(part.substr(folder.size())) + ".rels";
}

zip_stat_t stat_of(zip_t* archive, std::size_t index, const std::string& path,
                   const std::string& part) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0)
    fail(path, tr_refusal("damaged part {0} ({1})", part, zip_strerror(archive)));
  return stat;
}

// Hands the entry's bytes (as stored, with ZIP_FL_COMPRESSED) to `sink` chunk by chunk.
template <class Sink>
void read_chunks(zip_t* archive, std::size_t index, zip_flags_t flags, const std::string& path,
                 const std::string& part, Sink sink) {
  const std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(
      zip_fopen_index(archive, index, flags), zip_fclose);
  if (!file) fail(path, tr_refusal("damaged part {0} ({1})", part, zip_strerror(archive)));
  std::string buffer(kChunkBytes, '\0');
  for (;;) {
    const zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
    if (got < 0)
      fail(path, tr_refusal("damaged part {0} ({1})", part, zip_file_strerror(file.get())));
    if (got == 0) return;
    sink(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  }
}

}  // namespace

void XlsxPackage::fail(const std::string& reason) const {
  offerscan::fail(path_, reason);
}

std::optional<std::size_t> XlsxPackage::find(std::string_view name) const {
  if (auto it = by_name_.find(std::string(name)); it != by_name_.end()) return it->second;
  if (auto it = by_lower_name_.find(ascii_lower(name)); it != by_lower_name_.end())
    return it->second;
  return std::nullopt;
}

void XlsxPackage::stream_entry(std::string_view name,
                               const std::function<void(std::string_view)>& sink,
                               std::uint64_t max_bytes) const {
  const auto index = find(name);
  if (!index) fail(tr_refusal("missing part {0}", name));
  const std::string& part = names_[*index];
  const zip_stat_t stat = stat_of(archive_.get(), *index, path_, part);
  const std::uint64_t compressed = (stat.valid & ZIP_STAT_COMP_SIZE) ? stat.comp_size : 0;
  // Count what actually inflates: the sizes in the headers are the producer's word only.
  std::uint64_t total = 0;
  read_chunks(archive_.get(), *index, 0, path_, part, [&](std::string_view chunk) {
    total += chunk.size();
    if (total > max_bytes) {
      fail(max_bytes == kMaxEntryBytes
               ? tr_refusal("part {0} inflates beyond 256 MiB", part)
               : tr_refusal("part {0} inflates beyond {1} MiB", part, max_bytes >> 20));
    }
    if (total > kRatioCheckFloor && total > kMaxInflateRatio * compressed) {
      fail(tr_refusal("part {0} inflates more than 100:1", part));
    }
    sink(chunk);
  });
  // libzip inflates to the end of the deflate stream whatever the size says;
  // a part whose size lies is refused, since the workbook copies sizes as read.
  if ((stat.valid & ZIP_STAT_SIZE) && total != stat.size) {
    fail(tr_refusal("damaged part {0} (inflates to {1} bytes, its header says {2})", part, total,
                    stat.size));
  }
}

namespace {

// The small structural parts, read whole; XmlStream refuses a DTD and any
// encoding but UTF-8.
Element parse(const XlsxPackage& package, const std::string& part) {
  TreeBuilder tree;
  XmlStream parser(part, tree);
  // The parser's reasons name the part; the package's own name the file already.
  const auto step = [&](const auto& parse) {
    try {
      parse();
    } catch (const SpreadsheetError& error) {
      fail(package.path(), error.what());
    }
  };
  package.stream_entry(part, [&](std::string_view chunk) { step([&] { parser.feed(chunk); }); });
  step([&] { parser.finish(); });
  return std::move(tree.root);
}

}  // namespace

std::string XlsxPackage::resolve(std::string_view source, std::string_view target) const {
  std::string decoded = percent_decode(target);
  std::replace(decoded.begin(), decoded.end(), '\\', '/');
  if (const auto hash = decoded.find('#'); hash != std::string::npos) decoded.resize(hash);
  std::string joined =
      !decoded.empty() && decoded[0] == '/' ? decoded : std::string(folder_of(source)) + decoded;
  std::string part;  // each segment with a "/" before it
  std::string_view rest = joined;
  while (!rest.empty()) {
    const std::string_view segment = rest.substr(0, rest.find('/'));
    rest.remove_prefix(std::min(rest.size(), segment.size() + 1));
    if (segment == "..") {
      if (part.empty()) {
        fail(tr_refusal("damaged part {0} (target {1} lies outside the package)",
                        rels_part_of(source), target));
      }
      part.resize(part.rfind('/'));
    } else if (!segment.empty() && segment != ".") {
      part.append("/").append(segment);
    }
  }
  part.erase(0, 1);
  // Name the part as the archive spells it, where it differs only in case.
  if (const auto index = find(part)) return names_[*index];
  return part;
}

std::vector<XlsxPackage::Relationship> XlsxPackage::relationships(std::string_view source) const {
  const std::string rels = rels_part_of(source);
  std::vector<Relationship> out;
  if (!find(rels)) return out;
  const Element root = parse(*this, names_[*find(rels)]);
  if (root.name != "Relationships")
    fail(tr_refusal("damaged part {0} (not a relationships part)", rels));
  for (const Element& node : root.children) {
    if (node.name != "Relationship") continue;
    if (ascii_lower(node.attribute("TargetMode")) == "external") continue;
    out.push_back({std::string(node.attribute("Id")),
                   std::string(after_last(node.attribute("Type"), '/')),
                   resolve(source, node.attribute("Target"))});
  }
  return out;
}

void XlsxPackage::read_structure() {
  for (const Relationship& relationship : relationships("")) {
    if (relationship.type == "officeDocument") {
      workbook_part_ = relationship.target;
      break;
    }
  }
  if (workbook_part_.empty() || !find(workbook_part_)) {
    fail(tr_refusal("not an .xlsx workbook (no workbook part)"));
  }
  const Element root = parse(*this, workbook_part_);
  if (root.name != "workbook") {
    fail(tr_refusal("not an .xlsx workbook ({0} is not a workbook)", workbook_part_));
  }

  const std::vector<Relationship> links = relationships(workbook_part_);
  for (const Relationship& link : links) {
    if (link.type == "sharedStrings" && find(link.target) && !shared_strings_part_) {
      shared_strings_part_ = link.target;
    }
    if (link.type == "styles" && find(link.target) && !styles_part_) {
      styles_part_ = link.target;
    }
  }
  const std::string_view date1904_value = root.child("workbookPr").attribute("date1904");
  date1904_ = date1904_value == "1" || date1904_value == "true";

  for (const Element& node : root.child("sheets").children) {
    if (node.name != "sheet") continue;
    const std::string name(node.attribute("name"));
    const std::string_view id = node.attribute("id", /*prefixed=*/true);
    const auto link =
        std::find_if(links.begin(), links.end(), [&](const Relationship& r) { return r.id == id; });
    if (link == links.end()) {
      fail(tr_refusal("damaged part {0} (sheet \"{1}\" names no relationship)", workbook_part_,
                      name));
    }
    if (!find(link->target))
      fail(tr_refusal("missing part {0} (sheet \"{1}\")", link->target, name));
    const std::string_view state = node.attribute("state");
    sheets_.push_back({name, link->target, link->type == "worksheet",
                       state == "hidden" || state == "veryHidden"});
  }
  if (sheets_.empty()) fail(tr_refusal("no worksheet"));

  // An activeTab that names no sheet is taken as 0, as spreadsheet programs do.
  const std::string_view tab = root.child("bookViews").child("workbookView").attribute("activeTab");
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(tab.data(), tab.data() + tab.size(), value);
  active_tab_ =
      error == std::errc() && end == tab.data() + tab.size() && value < sheets_.size() ? value : 0;
}

namespace {

// Whether the file begins with a zip entry's header that holds up: its
// signature, and a compression method zip tools write (stored, deflated,
// bzip2, LZMA, zstd, xz, PPMd), or too few bytes to tell. Four bytes of
// signature before other text are no zip cut short.
bool begins_as_zip(const std::string& path) {
  try {
    InputFile file(path);
    const std::string head = file.read_at_most(30);
    if (head.compare(0, 4, std::string_view("PK\x03\x04", 4)) != 0) return false;
    if (head.size() < 30) return true;
    const unsigned method =
        static_cast<unsigned char>(head[8]) | (static_cast<unsigned char>(head[9]) << 8);
    constexpr unsigned kKnown[] = {0, 8, 12, 14, 93, 95, 98};
    return std::ranges::find(kKnown, method) != std::end(kKnown);
  } catch (const std::system_error&) {
    return false;
  }
}

// A zip whose end record places its directory, or the directory's end,
// past the record itself: the bytes between were lost, as when a download
// stops and the end of the file is added back by a tool that resumes it.
// Read only when libzip has found the archive inconsistent.
bool directory_past_its_end(const std::string& path) {
  try {
    InputFile file(path);
    constexpr std::size_t kTail = 65535 + 22;  // the end record and its longest comment
    std::string tail;
    std::uint64_t total = 0;
    for (std::string chunk; !(chunk = file.read_at_most(64 << 10)).empty();) {
      total += chunk.size();
      tail += chunk;
      if (tail.size() > 2 * kTail) tail.erase(0, tail.size() - kTail);
    }
    const std::size_t at = tail.rfind(std::string_view("PK\x05\x06", 4));
    if (at == std::string::npos || tail.size() - at < 22) return false;
    const auto u32 = [&](std::size_t offset) {  // little-endian
      const auto* p = reinterpret_cast<const unsigned char*>(tail.data() + at + offset);
      return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
             std::uint32_t{p[3]} << 24;
    };
    const std::uint64_t record = total - (tail.size() - at);
    return std::uint64_t{u32(16)} + u32(12) > record;
  } catch (const std::system_error&) {
    return false;
  }
}

std::string incomplete_reason() {
  return tr_refusal("the file is incomplete, download or copy it again");
}

}  // namespace

XlsxPackage::XlsxPackage(const std::string& path, bool structure) : path_(path) {
  PathKind kind = PathKind::nothing;
  try {
    kind = path_kind(path);
  } catch (const std::system_error& error) {
    fail(error.code().message());
  }
  if (kind == PathKind::nothing) fail(tr_refusal("no such file"));
  if (kind == PathKind::folder) fail(tr_refusal("is a folder"));
  if (kind != PathKind::file) fail(tr_refusal("not a regular file"));

  // libzip passes the name on as bytes on POSIX, and on Windows converts it
  // from UTF-8 to UTF-16 (its file source for Windows), so a Chinese path
  // opens on both.
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!archive) {
    // A zip's directory is at its end: a file that begins as a zip and has
    // none was cut short, by a download or a copy that stopped.
    if (code == ZIP_ER_NOZIP)
      fail(begins_as_zip(path) ? incomplete_reason() : tr_refusal("not a zip archive"));
    if (code == ZIP_ER_NOENT) fail(tr_refusal("no such file"));
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string reason = code != ZIP_ER_INCONS          ? std::string(zip_error_strerror(&error))
                         : directory_past_its_end(path) ? incomplete_reason()
                                                        : tr_refusal("damaged zip archive");
    zip_error_fini(&error);
    fail(reason);
  }
  archive_ = {archive, zip_discard};

  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0) fail(tr_refusal("not a zip archive"));
  if (static_cast<std::uint64_t>(count) > kMaxPackageEntries) {
    fail(tr_refusal("too many entries ({0}, at most {1})", count, kMaxPackageEntries));
  }
  names_.reserve(static_cast<std::size_t>(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    const std::string& added = names_.emplace_back(name ? name : "");
    // No part name of a package is absolute or climbs out of it, and the
    // workbook would copy such an entry into every result it saves.
    // Windows tools take a backslash for a folder separator.
    std::string entry = added;
    std::replace(entry.begin(), entry.end(), '\\', '/');
    if (entry.starts_with('/') || ("/" + entry + "/").find("/../") != std::string::npos) {
      fail(tr_refusal("entry {0} lies outside the package", added));
    }
    by_name_.emplace(added, static_cast<std::size_t>(i));
    by_lower_name_.emplace(ascii_lower(added), static_cast<std::size_t>(i));
  }
  if (structure) read_structure();
}

XlsxPackage XlsxPackage::open(const std::string& path) {
  return XlsxPackage(path, true);
}

XlsxPackage XlsxPackage::open_zip(const std::string& path) {
  return XlsxPackage(path, false);
}

std::string XlsxPackage::read_entry(std::string_view name) const {
  std::string out;
  stream_entry(name, [&](std::string_view chunk) { out.append(chunk); });
  return out;
}

RawEntry XlsxPackage::read_raw_entry(std::size_t index) const {
  const std::string& name = names_.at(index);
  const zip_stat_t stat = stat_of(archive_.get(), index, path_, name);
  if (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE) {
    fail(tr_refusal("part {0} uses compression method {1}, not stored or deflated", name,
                    stat.comp_method));
  }
  if (stat.size > kMaxEntryBytes) fail(tr_refusal("part {0} inflates beyond 256 MiB", name));
  RawEntry raw{name, {}, stat.comp_method, stat.crc, stat.size, stat.mtime};
  read_chunks(archive_.get(), index, ZIP_FL_COMPRESSED, path_, name, [&](std::string_view chunk) {
    raw.data.append(chunk);
    if (raw.data.size() > kMaxEntryBytes) fail(tr_refusal("part {0} is larger than 256 MiB", name));
  });
  return raw;
}

namespace {

struct SheetScan : XmlStreamHandler {
  explicit SheetScan(std::string part) : stream(std::move(part), *this) {}

  XmlStream stream;
  SheetLayout layout;
  int depth = 0;
  bool in_data = false;
  bool data_seen = false;
  std::uint64_t data_start = 0;
  std::uint32_t row = 0;     // current row element's number; a row without r follows it
  std::uint32_t column = 0;  // last cell's column within the row

  // "x:" for an element written "x:name", else "".
  std::string prefix() const {
    return stream.prefix().empty() ? "" : std::string(stream.prefix()) + ":";
  }

  void start(std::string_view local, const char** atts) override {
    ++depth;
    if (depth == 1) {
      if (local != "worksheet") stream.fail(tr("the active sheet is not a worksheet"));
    } else if (depth == 2 && local == "dimension" && !data_seen) {
      layout.dimension = SheetLayout::Span{stream.tag_begin(), 0};
      layout.dimension_name = prefix() + "dimension";
    } else if (depth == 2 && local == "sheetData" && !data_seen) {
      in_data = data_seen = true;
      data_start = stream.tag_begin();
      layout.data_prefix = prefix();
    } else if (in_data && depth == 3 && local == "row") {
      if (const char* r = find_attribute(atts, "r")) {
        auto parsed = parse_cell_ref(std::string("A") + r);
        if (!parsed) return stream.fail(tr("bad row number \"{0}\"", r));
        row = parsed->row;
      } else {
        ++row;
      }
      if (row > kMaxRows) return stream.fail(tr("too many rows"));
      column = 0;
      if (row > layout.last_row) layout.last_row = row;
    } else if (in_data && depth == 4 && local == "c") {
      std::uint32_t cell_row = row;
      if (const char* r = find_attribute(atts, "r")) {
        auto parsed = parse_cell_ref(r);
        if (!parsed) return stream.fail(tr("bad cell reference \"{0}\"", r));
        column = parsed->column;
        cell_row = parsed->row;
      } else {
        ++column;
        if (column > kMaxColumns) return stream.fail(tr("too many columns in row {0}", row));
      }
      layout.used.add(column, cell_row);
      if (cell_row > layout.last_row) layout.last_row = cell_row;
    }
  }

  void end(std::string_view local) override {
    if (depth == 2 && local == "dimension" && layout.dimension && layout.dimension->end == 0) {
      layout.dimension->end = stream.tag_end();
    } else if (depth == 2 && in_data && local == "sheetData") {
      in_data = false;
      // An empty <sheetData/> ends in the tag it began with: rows go at its "/>".
      layout.data_self_closing = stream.tag_begin() == data_start;
      layout.data_end = layout.data_self_closing ? stream.tag_end() - 2 : stream.tag_begin();
    }
    --depth;
  }

  // The stream's refusals name the part; the caller adds the file, as it
  // does for the reasons above. An empty chunk without data ends the part.
  void feed(std::string_view chunk) {
    try {
      stream.feed(chunk);
    } catch (const SpreadsheetError& error) {
      throw std::runtime_error(error.what());
    }
  }
};

}  // namespace

SheetLayout scan_sheet(
    std::string part,
    const std::function<void(const std::function<void(std::string_view)>&)>& bytes) {
  SheetScan state(std::move(part));
  bytes([&](std::string_view chunk) { state.feed(chunk); });
  state.feed(std::string_view());
  // A well-formed part closes every element it opens.
  if (!state.data_seen) throw std::runtime_error(tr("the sheet has no sheetData"));
  return std::move(state.layout);
}

}  // namespace offerscan
