#include "platform/lists/xlsx_list.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <future>
#include <optional>

#include "platform/error.h"
#include "platform/lang/message.h"
#include "platform/lists/number_text.h"
#include "platform/xlsx/ooxml_text.h"
#include "platform/xlsx/xlsx_package.h"
#include "platform/xlsx/xml_stream.h"

namespace offerscan {
namespace {

constexpr std::size_t kMaxSharedStrings = kMaxListCells;

// Feeds one part of the package through a streaming parser; messages of the
// parser gain the file's path, as the package's own messages have it.
void stream_part(const XlsxPackage& package, const std::string& part, XmlStream& parser) {
  try {
    package.stream_entry(part, [&](std::string_view chunk) { parser.feed(chunk); });
    parser.finish();
  } catch (const SpreadsheetError& error) {
    const std::string prefix = tr("{0}: {1}", package.path(), "");
    if (std::string_view(error.what()).substr(0, prefix.size()) == prefix) throw;
    throw SpreadsheetError(tr("{0}: {1}", package.path(), error.what()));
  }
}

// Appends `chunk` unless `text` would pass kMaxCellTextBytes; false then.
bool append_bounded(std::string& text, std::string_view chunk) {
  if (chunk.size() > kMaxCellTextBytes - text.size()) return false;
  text.append(chunk);
  return true;
}

std::string decoded(std::string&& text) {
  if (text.find("_x") == std::string::npos) return std::move(text);
  return decode_ooxml_escapes(text);
}

// sst/si: an item is its <t>, or the <t> of each rich-text run <r>; the
// phonetic runs <rPh> are readings, not text. Empty items keep their place.
// An item longer than kMaxCellTextBytes keeps only that much, and its place
// in `too_long` says so: a column of notes may hold long texts, but no phone
// number is one, and a hostile item must not be gathered up to the inflate
// limit. Their number is bounded as the rows are: no sheet holds more
// different texts than a full column of a phone list and its neighbours
// need, and a hostile part of a million tiny items must not fill the memory.
class SharedStringsHandler : public XmlStreamHandler {
 public:
  SharedStringsHandler(std::vector<std::string>& strings, std::vector<bool>& too_long)
      : strings_(strings), too_long_(too_long) {}
  // The parser reports for the handler, and calls it: they are tied after both exist.
  void set_parser(XmlStream& parser) { parser_ = &parser; }

  void start(std::string_view name, const char** attributes) override {
    ++depth_;
    if (depth_ == 1) {
      if (const char* count = find_attribute(attributes, "uniqueCount")) {
        std::size_t value = 0;
        std::from_chars(count, count + std::char_traits<char>::length(count), value);
        strings_.reserve(std::min(value, kMaxSharedStrings));  // a hint, not trusted
      }
    } else if (depth_ == 2 && name == "si") {
      item_.clear();
      item_too_long_ = false;
    } else if (depth_ == 3 && name == "rPh") {
      in_phonetic_ = true;
    } else if (name == "t" && !in_phonetic_ && (depth_ == 3 || depth_ == 4)) {
      collecting_ = true;
    }
  }

  void end(std::string_view name) override {
    if (depth_ == 2 && name == "si") {
      if (strings_.size() == kMaxSharedStrings) {
        return parser_->fail(tr("more than {0} different texts", kMaxSharedStrings));
      }
      strings_.push_back(item_too_long_ ? std::string() : decoded(std::move(item_)));
      too_long_.push_back(item_too_long_);
      item_ = std::string();
    } else if (depth_ == 3 && name == "rPh") {
      in_phonetic_ = false;
    } else if (name == "t") {
      collecting_ = false;
    }
    --depth_;
  }

  void text(std::string_view chunk) override {
    if (collecting_ && !item_too_long_) item_too_long_ = !append_bounded(item_, chunk);
  }

 private:
  XmlStream* parser_ = nullptr;
  std::vector<std::string>& strings_;
  std::vector<bool>& too_long_;
  std::string item_;
  bool item_too_long_ = false;
  int depth_ = 0;
  bool in_phonetic_ = false;
  bool collecting_ = false;
};

std::string_view trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

struct SharedReference {
  std::size_t entry;  // place in the list
  std::size_t index;  // into the shared strings
};

// The column number of a cell reference such as "A1" or "$B$7" (0 if malformed).
unsigned column_of(const char* reference) {
  unsigned column = 0;
  const char* p = reference;
  if (*p == '$') ++p;
  for (; (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z'); ++p) {
    column = column * 26 + static_cast<unsigned>((*p | 0x20) - 'a' + 1);
    if (column > 16384) return 0;
  }
  return column;
}

// worksheet/sheetData/row/c: only column A of each row is read; cells without
// an r attribute take the place after the previous one, rows likewise. The
// <dimension> is not trusted.
class SheetHandler : public XmlStreamHandler {
 public:
  // A shared-string cell leaves a placeholder in `out` and its index in
  // `references`, resolved once the shared strings (read alongside) are in.
  SheetHandler(std::vector<ListCell>& out, std::vector<SharedReference>& references)
      : out_(out), references_(references) {}
  // The parser reports for the handler, and calls it: they are tied after both exist.
  void set_parser(XmlStream& parser) { parser_ = &parser; }

  void start(std::string_view name, const char** attributes) override {
    ++depth_;
    if (sheet_data_depth_ == 0) {
      if (depth_ == 2 && name == "sheetData") sheet_data_depth_ = depth_;
      return;
    }
    const int level = depth_ - sheet_data_depth_;
    if (level == 1 && name == "row") {
      const char* r = find_attribute(attributes, "r");
      unsigned long long number = row_ + 1;
      if (r) std::from_chars(r, r + std::char_traits<char>::length(r), number);
      row_ = number;
      column_ = 0;
      row_done_ = false;
    } else if (level == 2 && name == "c") {
      const char* r = find_attribute(attributes, "r");
      const unsigned column = r ? column_of(r) : column_ + 1;
      if (column == 0) {
        parser_->fail(damaged(tr("cell reference \"{0}\" is malformed", r)));
        return;
      }
      column_ = column;
      in_cell_ = column == 1 && !row_done_;
      if (!in_cell_) return;
      const char* type = find_attribute(attributes, "t");
      type_.assign(type ? type : "n");  // a copy: expat's attribute texts die with this call
      value_.clear();
      too_long_ = false;
      has_value_ = false;
      has_formula_ = false;
    } else if (in_cell_ && level == 3 && name == "f") {
      has_formula_ = true;
    } else if (in_cell_ && level == 3 && (name == "v" || name == "is")) {
      collecting_ = name == "v";
      in_inline_ = name == "is";
      has_value_ = true;
    } else if (in_inline_ && name == "rPh") {
      in_phonetic_ = true;
    } else if (in_inline_ && !in_phonetic_ && name == "t" && (level == 4 || level == 5)) {
      collecting_ = true;
    }
  }

  void end(std::string_view name) override {
    if (sheet_data_depth_ != 0) {
      const int level = depth_ - sheet_data_depth_;
      if (level == 0) {
        sheet_data_depth_ = 0;
      } else if (level == 2 && in_cell_) {
        finish_cell();
        in_cell_ = false;
      } else if (level == 3) {
        collecting_ = false;
        in_inline_ = false;
      } else if (name == "rPh") {
        in_phonetic_ = false;
      } else if (name == "t") {
        collecting_ = false;
      }
    }
    --depth_;
  }

  void text(std::string_view chunk) override {
    if (collecting_ && !too_long_) too_long_ = !append_bounded(value_, chunk);
  }

 private:
  std::string damaged(const std::string& detail) const {
    return tr("damaged part {0} (cell A{1}: {2})", parser_->part(), row_, detail);
  }

  void add(std::string text, ListCell::Issue issue = ListCell::Issue::kNone) {
    if (out_.size() == kMaxListCells) {
      return parser_->fail(tr("more than {0} rows in the first column", kMaxListCells));
    }
    out_.push_back({static_cast<std::size_t>(row_), std::move(text), issue});
  }

  void finish_cell() {
    row_done_ = true;
    if (!has_value_ || (has_formula_ && trimmed(value_).empty() && type_ != "inlineStr")) {
      // A formula that a program other than a spreadsheet program wrote
      // without computing it: the file holds no value to read.
      if (has_formula_) add({}, ListCell::Issue::kFormulaWithoutValue);
      return;
    }
    if (too_long_) return add({}, ListCell::Issue::kTooLong);
    if (type_ == "n") {
      if (trimmed(value_).empty()) return;
      auto number = number_literal_text(value_);
      if (!number) return parser_->fail(damaged(tr("\"{0}\" is not a number", value_)));
      add(std::move(*number));
    } else if (type_ == "e") {
      add({}, ListCell::Issue::kErrorValue);
    } else if (type_ == "s") {
      const std::string_view text = trimmed(value_);
      std::size_t index = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
      if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return parser_->fail(damaged(tr("\"{0}\" is not a shared-string index", value_)));
      }
      references_.push_back({out_.size(), index});
      add({});
    } else if (type_ == "b") {
      const std::string_view text = trimmed(value_);
      if (text == "1" || text == "true") {
        add("TRUE");
      } else if (text == "0" || text == "false") {
        add("FALSE");
      } else if (!text.empty()) {
        return parser_->fail(damaged(tr("\"{0}\" is not a boolean", value_)));
      }
    } else if (type_ == "inlineStr" || type_ == "str" || type_ == "d") {
      if (!value_.empty()) add(decoded(std::move(value_)));
      value_ = std::string();
    } else {
      return parser_->fail(damaged(tr("unknown cell type \"{0}\"", type_)));
    }
  }

  XmlStream* parser_ = nullptr;
  std::vector<ListCell>& out_;
  std::vector<SharedReference>& references_;
  int depth_ = 0;
  int sheet_data_depth_ = 0;
  unsigned long long row_ = 0;
  unsigned column_ = 0;
  bool row_done_ = false;  // column A of this row has been read
  bool in_cell_ = false;
  bool in_inline_ = false;
  bool in_phonetic_ = false;
  bool collecting_ = false;
  bool has_value_ = false;
  bool has_formula_ = false;
  bool too_long_ = false;  // the value passed kMaxCellTextBytes; the rest was not kept
  std::string type_;
  std::string value_;
};

}  // namespace

ListCells read_xlsx_cells(const std::string& path) {
  const XlsxPackage package = XlsxPackage::open(path);
  const SheetInfo* sheet = nullptr;
  for (const SheetInfo& candidate : package.sheets()) {
    if (candidate.is_worksheet) {
      sheet = &candidate;
      break;
    }
  }
  if (!sheet) throw SpreadsheetError(tr("{0}: {1}", path, tr("no worksheet")));

  // The shared strings are read on a second thread, from a second handle on the
  // archive (libzip handles are not shared between threads), while this one
  // reads the sheet: the two parses are most of the time of a long list.
  std::vector<std::string> shared;
  std::vector<bool> shared_too_long;
  std::future<void> shared_done;
  if (const auto part = package.shared_strings_part()) {
    shared_done = std::async(std::launch::async, [&path, &shared, &shared_too_long, part = *part] {
      const XlsxPackage own = XlsxPackage::open(path);
      SharedStringsHandler handler(shared, shared_too_long);
      XmlStream parser(part, handler);
      handler.set_parser(parser);
      stream_part(own, part, parser);
    });
  }

  ListCells list{"xlsx", sheet->name, {}, {}, {}};
  std::vector<ListCell>& cells = list.cells;
  std::vector<SharedReference> references;
  try {
    SheetHandler handler(cells, references);
    XmlStream parser(sheet->part, handler);
    handler.set_parser(parser);
    stream_part(package, sheet->part, parser);
  } catch (...) {
    // Report what a reading in order would have met first: the shared strings.
    if (shared_done.valid()) shared_done.get();
    throw;
  }
  if (shared_done.valid()) shared_done.get();

  bool dropped = false;
  for (const SharedReference& reference : references) {
    if (reference.index >= shared.size()) {
      throw SpreadsheetError(
          tr("{0}: {1}", path,
             tr("damaged part {0} (cell A{1}: shared string {2} out of range, {3} strings)",
                sheet->part, cells[reference.entry].row, reference.index, shared.size())));
    }
    if (shared_too_long[reference.index]) {
      cells[reference.entry].issue = ListCell::Issue::kTooLong;
      continue;
    }
    cells[reference.entry].text = shared[reference.index];
    dropped = dropped || cells[reference.entry].text.empty();
  }
  // An empty shared string is an empty cell; every other entry holds text or
  // an issue.
  if (dropped) {
    std::erase_if(cells, [](const ListCell& cell) {
      return cell.text.empty() && cell.issue == ListCell::Issue::kNone;
    });
  }
  return list;
}

}  // namespace offerscan
