#include "platform/lists/list_readers.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <future>
#include <optional>

#include "platform/error.h"
#include "platform/lang/message.h"
#include "platform/lists/number_text.h"
#include "platform/lists/xml_walk.h"
#include "platform/xlsx/cell_ref.h"
#include "platform/xlsx/ooxml_text.h"

namespace offerscan {
namespace {

constexpr std::size_t kMaxSharedStrings = kMaxListCells;

std::string decoded(std::string&& text) {
  if (text.find("_x") == std::string::npos) return std::move(text);
  return decode_ooxml_escapes(text);
}

// The shared strings, held compactly: their texts end to end in one buffer
// and where each ends, not a string each (a long list is half a million of
// them).
class SharedTexts {
 public:
  void reserve(std::size_t count) {
    ends_.reserve(count);
    too_long_.reserve(count);
  }
  std::size_t size() const { return ends_.size(); }
  void push_back(std::string_view text, bool too_long) {
    text_.append(text);
    ends_.push_back(static_cast<std::uint32_t>(text_.size()));
    too_long_.push_back(too_long);
  }
  std::string_view operator[](std::size_t i) const {
    const std::uint32_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(begin, ends_[i] - begin);
  }
  bool too_long(std::size_t i) const { return too_long_[i]; }

 private:
  std::string text_;
  std::vector<std::uint32_t> ends_;  // at most kMaxSharedStrings of at most kMaxCellTextBytes
  std::vector<bool> too_long_;
};

// sst/si: an item is its <t>, or the <t> of each rich-text run <r>; the
// phonetic runs <rPh> are readings, not text. Empty items keep their place.
// An item longer than kMaxCellTextBytes keeps only that much, and its place
// in `too_long` says so: a column of notes may hold long texts, but no phone
// number is one, and a hostile item must not be gathered up to the inflate
// limit. Their number is bounded as the rows are: no sheet holds more
// different texts than a full column of a phone list and its neighbours
// need, and a hostile part of a million tiny items must not fill the memory.
class SharedStringsHandler : public XmlWalk {
 public:
  SharedStringsHandler(std::string part, SharedTexts& strings)
      : XmlWalk(std::move(part)), strings_(strings) {}

  void start(std::string_view name, const char** attributes) override {
    ++depth_;
    if (depth_ == 1) {
      // A hint, not trusted.
      strings_.reserve(
          std::min(leading_number(find_attribute(attributes, "uniqueCount"), std::size_t{0}),
                   kMaxSharedStrings));
    } else if (depth_ == 2 && name == "si") {
      item_.clear();
    } else if (depth_ == 3 && name == "rPh") {
      in_phonetic_ = true;
    } else if (name == "t" && !in_phonetic_ && (depth_ == 3 || depth_ == 4)) {
      collecting_ = true;
    }
  }

  void end(std::string_view name) override {
    if (depth_ == 2 && name == "si") {
      if (strings_.size() == kMaxSharedStrings) {
        return stream_.fail(tr_refusal("more than {0} different texts", kMaxSharedStrings));
      }
      if (item_.too_long) {
        strings_.push_back({}, true);
      } else if (item_.text.find("_x") == std::string::npos) {
        strings_.push_back(item_.text, false);
      } else {
        strings_.push_back(decode_ooxml_escapes(item_.text), false);
      }
      item_.clear();
    } else if (depth_ == 3 && name == "rPh") {
      in_phonetic_ = false;
    } else if (name == "t") {
      collecting_ = false;
    }
    --depth_;
  }

  void text(std::string_view chunk) override {
    if (collecting_) item_.add(chunk);
  }

 private:
  SharedTexts& strings_;
  CellText item_;
  int depth_ = 0;
  bool in_phonetic_ = false;
  bool collecting_ = false;
};

// styles/cellXfs/xf: for each cell style, whether its number format shows a
// date or a time (is_builtin_date_format, is_date_format_code in
// number_text.h); a custom format of a built-in's id is told by its code.
class StylesHandler : public XmlWalk {
 public:
  StylesHandler(std::string part, std::vector<bool>& date_styles)
      : XmlWalk(std::move(part)), date_styles_(date_styles) {}

  void start(std::string_view name, const char** attributes) override {
    ++depth_;
    if (depth_ == 2) section_ = std::string(name);
    if (depth_ == 3 && section_ == "numFmts" && name == "numFmt") {
      const char* id = find_attribute(attributes, "numFmtId");
      const char* code = find_attribute(attributes, "formatCode");
      if (id && code && custom_.size() < kMaxFormats)
        custom_.push_back({leading_number(id, 0ul), is_date_format_code(code)});
    } else if (depth_ == 3 && section_ == "cellXfs" && name == "xf") {
      if (date_styles_.size() == kMaxFormats) return;
      const char* id = find_attribute(attributes, "numFmtId");
      date_styles_.push_back(id && is_date_format(leading_number(id, 0ul)));
    }
  }
  void end(std::string_view) override { --depth_; }
  void text(std::string_view) override {}

 private:
  static constexpr std::size_t kMaxFormats = 65536;

  bool is_date_format(unsigned long id) const {
    const auto custom = std::ranges::find(custom_, id, &std::pair<unsigned long, bool>::first);
    return custom != custom_.end() ? custom->second : is_builtin_date_format(id);
  }

  std::vector<bool>& date_styles_;
  std::vector<std::pair<unsigned long, bool>> custom_;
  std::string section_;
  int depth_ = 0;
};

// A reference to a shared string, eight bytes a cell. An index past 32 bits
// is out of range whatever the strings (kMaxSharedStrings): it is kept as
// kHugeIndex, and the first one as the file gives it, for the refusal.
struct SharedReference {
  std::uint32_t entry;  // place in the list
  std::uint32_t index;  // into the shared strings
};
constexpr std::uint32_t kHugeIndex = 0xFFFFFFFF;
static_assert(kMaxSharedStrings < kHugeIndex);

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
class SheetHandler : public XmlWalk {
 public:
  SheetHandler(std::string part, const std::vector<bool>& date_styles, bool date1904)
      : XmlWalk(std::move(part)), date_styles_(date_styles), date1904_(date1904) {}

  // A shared-string cell leaves a placeholder in `cells` and its index in
  // `references`, resolved once the shared strings (read alongside) are in.
  CellColumn cells;
  std::vector<SharedReference> references;
  std::uint64_t first_huge_index = 0;

  void start(std::string_view name, const char** attributes) override {
    ++depth_;
    if (sheet_data_depth_ == 0) {
      if (depth_ == 2 && name == "sheetData") sheet_data_depth_ = depth_;
      return;
    }
    const int level = depth_ - sheet_data_depth_;
    if (level == 1 && name == "row") {
      row_ = leading_number(find_attribute(attributes, "r"), row_ + 1);
      column_ = 0;
      row_done_ = false;
      const char* hidden = find_attribute(attributes, "hidden");
      row_hidden_ =
          hidden && (std::string_view(hidden) == "1" || std::string_view(hidden) == "true");
    } else if (level == 2 && name == "c") {
      const char* r = find_attribute(attributes, "r");
      const unsigned column = r ? column_of(r) : column_ + 1;
      if (column == 0) {
        stream_.fail(damaged(tr("cell reference \"{0}\" is malformed", r)));
        return;
      }
      column_ = column;
      in_cell_ = column == 1 && !row_done_;
      if (!in_cell_) return;
      const char* type = find_attribute(attributes, "t");
      type_.assign(type ? type : "n");  // a copy: the parser's attribute texts die with this call
      const auto style_index = leading_number(find_attribute(attributes, "s"), std::size_t{0});
      is_date_style_ = style_index < date_styles_.size() && date_styles_[style_index];
      value_.clear();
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
    if (collecting_) value_.add(chunk);
  }

 private:
  std::string damaged(const std::string& detail) const {
    return tr_refusal("damaged part {0} (cell A{1}: {2})", stream_.part(), row_, detail);
  }

  void add(std::string_view text, ListCell::Issue issue = ListCell::Issue::kNone,
           ListCell::Type type = ListCell::Type::kText) {
    if (!add_cell(cells, {static_cast<std::size_t>(row_), text, issue, type, row_hidden_})) {
      return stream_.fail(too_many_cells_reason());
    }
  }

  // A date-formatted number's date; nullopt for a literal that is no
  // number or a serial no date has, which then reads as a number.
  std::optional<std::string> date_of_literal(std::string_view literal) const {
    double serial = 0;
    const auto [end, error] =
        std::from_chars(literal.data(), literal.data() + literal.size(), serial);
    if (error != std::errc() || end != literal.data() + literal.size()) return std::nullopt;
    return date_serial_text(serial, date1904_);
  }

  void finish_cell() {
    row_done_ = true;
    const std::string_view value = trim_spaces(value_.text);
    // A formula whose stored value is empty text (LibreOffice writes
    // t="str" with <v></v>) is an empty cell.
    if (has_formula_ && has_value_ && type_ == "str" && value_.text.empty() && !value_.too_long) {
      return;
    }
    if (!has_value_ || (has_formula_ && value.empty() && type_ != "inlineStr")) {
      // A formula that a program other than a spreadsheet program wrote
      // without computing it: the file holds no value to read.
      if (has_formula_) add({}, ListCell::Issue::kFormulaWithoutValue);
      return;
    }
    if (value_.too_long) return add({}, ListCell::Issue::kTooLong);
    if (type_ == "n") {
      if (value.empty()) return;
      if (is_date_style_) {
        if (auto date = date_of_literal(value)) {
          return add(std::move(*date), ListCell::Issue::kNone, ListCell::Type::kDate);
        }
      }
      auto number = number_literal_text(value);
      if (!number) return stream_.fail(damaged(tr("\"{0}\" is not a number", value_.text)));
      add(std::move(*number), ListCell::Issue::kNone, ListCell::Type::kNumber);
    } else if (type_ == "e") {
      add({}, ListCell::Issue::kErrorValue);
    } else if (type_ == "s") {
      std::size_t index = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), index);
      if (error != std::errc() || end != value.data() + value.size() || value.empty()) {
        return stream_.fail(damaged(tr("\"{0}\" is not a shared-string index", value_.text)));
      }
      if (index >= kHugeIndex && first_huge_index == 0) first_huge_index = index;
      references.push_back({static_cast<std::uint32_t>(cells.size()),
                            static_cast<std::uint32_t>(std::min<std::size_t>(index, kHugeIndex))});
      add({});
    } else if (type_ == "b") {
      if (value == "1" || value == "true") {
        add("TRUE", ListCell::Issue::kNone, ListCell::Type::kBoolean);
      } else if (value == "0" || value == "false") {
        add("FALSE", ListCell::Issue::kNone, ListCell::Type::kBoolean);
      } else if (!value.empty()) {
        return stream_.fail(damaged(tr("\"{0}\" is not a boolean", value_.text)));
      }
    } else if (type_ == "inlineStr" || type_ == "str" || type_ == "d") {
      if (!value_.text.empty()) {
        add(decoded(std::move(value_.text)), ListCell::Issue::kNone,
            type_ == "d" ? ListCell::Type::kDate : ListCell::Type::kText);
      }
      value_.text = std::string();
    } else {
      return stream_.fail(damaged(tr("unknown cell type \"{0}\"", type_)));
    }
  }

  const std::vector<bool>& date_styles_;
  bool date1904_ = false;
  bool row_hidden_ = false;
  bool is_date_style_ = false;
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
  std::string type_;
  CellText value_;
};

// Every cell of a worksheet, for where its numbers stand: how many cells of
// each column pass the run's test (shared strings looked up in `shared`).
// Read only when the run asks.
class CountingCellsHandler : public XmlWalk {
 public:
  CountingCellsHandler(std::string part, const SharedTexts& shared, const CellTest& test)
      : XmlWalk(std::move(part)), shared_(shared), test_(test) {}
  std::vector<std::size_t> counts;  // by column, counts[0] column A's

  void start(std::string_view name, const char** attributes) override {
    if (name == "c") {
      const char* r = find_attribute(attributes, "r");
      column_ = r ? column_of(r) : column_ + 1;
      const char* type = find_attribute(attributes, "t");
      const std::string_view kind = type ? std::string_view(type) : std::string_view("n");
      shared_cell_ = kind == "s";
      number_cell_ = kind == "n";
      value_.clear();
      in_cell_ = true;
    } else if (name == "row") {
      column_ = 0;
    } else if (in_cell_ && (name == "v" || name == "t")) {
      collecting_ = true;
    }
  }
  void end(std::string_view name) override {
    if (name == "v" || name == "t") collecting_ = false;
    if (name != "c" || !in_cell_) return;
    in_cell_ = false;
    if (column_ == 0 || column_ > kMaxColumns) return;
    cell_.type = ListCell::Type::kText;
    if (shared_cell_) {
      const std::size_t index = leading_number(value_.c_str(), shared_.size());
      if (index >= shared_.size()) return;
      cell_.text = shared_[index];
    } else if (number_cell_) {
      auto number = number_literal_text(value_);
      if (!number) return;
      cell_.text = std::move(*number);
      cell_.type = ListCell::Type::kNumber;
    } else {
      cell_.text = value_;
    }
    if (cell_.text.empty() || !test_(cell_)) return;
    count_column(counts, column_ - 1);
  }
  void text(std::string_view chunk) override {
    if (collecting_ && value_.size() < kMaxCellTextBytes) value_.append(chunk);
  }

 private:
  const SharedTexts& shared_;
  const CellTest& test_;
  std::string value_;
  ListCell cell_;
  unsigned column_ = 0;
  bool in_cell_ = false;
  bool shared_cell_ = false;
  bool number_cell_ = false;
  bool collecting_ = false;
};

std::vector<std::size_t> counted_cells(const XlsxPackage& package, const std::string& part,
                                       const SharedTexts& shared, const CellTest& test) {
  CountingCellsHandler handler(part, shared, test);
  handler.walk_entry(package);
  return std::move(handler.counts);
}

}  // namespace

ListCells read_xlsx_cells(const std::string& path, const CellTest& elsewhere) {
  const XlsxPackage package = XlsxPackage::open(path);
  // The first worksheet the user sees; hidden ones before it are named.
  const SheetInfo* sheet = nullptr;
  std::vector<std::string> hidden_sheets;
  for (const SheetInfo& candidate : package.sheets()) {
    if (!candidate.is_worksheet) continue;
    if (!candidate.hidden) {
      sheet = &candidate;
      break;
    }
    hidden_sheets.push_back(candidate.name);
  }
  if (!sheet) {
    refuse_list(path, hidden_sheets.empty() ? tr_refusal("no worksheet")
                                            : tr_refusal("no worksheet that is not hidden"));
  }

  std::vector<bool> date_styles;
  if (const auto& styles = package.styles_part())
    StylesHandler(*styles, date_styles).walk_entry(package);

  // The shared strings are read on a second thread, from a second handle on the
  // archive (libzip handles are not shared between threads), while this one
  // reads the sheet: the two parses are most of the time of a long list.
  SharedTexts shared;
  std::future<void> shared_done;
  if (const auto part = package.shared_strings_part()) {
    shared_done = std::async(std::launch::async, [&path, &shared, part = *part] {
      SharedStringsHandler(part, shared).walk_entry(XlsxPackage::open(path));
    });
  }

  SheetHandler column(sheet->part, date_styles, package.date1904());
  try {
    column.walk_entry(package);
  } catch (...) {
    // Report what a reading in order would have met first: the shared strings.
    if (shared_done.valid()) shared_done.get();
    throw;
  }
  if (shared_done.valid()) shared_done.get();

  ListCells list;
  list.kind = "xlsx";
  list.sheet_name = sheet->name;
  list.hidden_sheets = std::move(hidden_sheets);
  list.cells = std::move(column.cells);
  CellColumn& cells = list.cells;
  const std::vector<SharedReference>& references = column.references;
  // Room for the texts the references bring, at once.
  std::size_t bytes = 0;
  for (const SharedReference& reference : references) {
    if (reference.index < shared.size()) bytes += shared[reference.index].size();
  }
  cells.reserve(cells.size(), cells.text().size() + bytes);
  bool dropped = false;
  for (const SharedReference& reference : references) {
    if (reference.index >= shared.size()) {
      const std::uint64_t index =
          reference.index == kHugeIndex ? column.first_huge_index : reference.index;
      refuse_list(
          path,
          tr_refusal("damaged part {0} (cell A{1}: shared string {2} out of range, {3} strings)",
                     sheet->part, cells[reference.entry].row, index, shared.size()));
    }
    if (shared.too_long(reference.index)) {
      cells.set_issue(reference.entry, ListCell::Issue::kTooLong);
      continue;
    }
    const std::string_view text = shared[reference.index];
    cells.set_text(reference.entry, text);
    dropped = dropped || text.empty();
  }
  // An empty shared string is an empty cell; every other entry holds text or
  // an issue.
  if (dropped) {
    cells.remove_if([](const CellView& cell) {
      return cell.text.empty() && cell.issue == ListCell::Issue::kNone;
    });
  }
  // The run's second look: where else the file holds what it counts, in
  // the other columns of the sheet and on the other visible worksheets.
  if (elsewhere) {
    list.elsewhere = column_places(counted_cells(package, sheet->part, shared, elsewhere));
    for (const SheetInfo& other : package.sheets()) {
      if (!other.is_worksheet || other.hidden || &other == sheet) continue;
      std::size_t count = 0;
      for (std::size_t n : counted_cells(package, other.part, shared, elsewhere)) count += n;
      if (count > 0) list.elsewhere.push_back({other.name, count, true});
    }
  }
  return list;
}

}  // namespace offerscan
