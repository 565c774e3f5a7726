/*
 * Reads an Excel 2003 XML workbook into the column-A cells of its first visible worksheet. The
 * bytes are first decoded to UTF-8, then SpreadsheetWalk follows the Worksheet, Row, Cell and Data
 * elements as the parser reports them. A worksheet is gathered whole in sheet_, and its fate is
 * settled at its end tag: a hidden one is named, the first visible one becomes the result, and a
 * later one leaves just its count. Without a test for the other cells, parsing stops once the
 * first visible worksheet is complete.
 */
#include "platform/lists/list_readers.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/error.h"
#include "platform/lang/message.h"
#include "platform/lists/number_text.h"
#include "platform/lists/xml_walk.h"
#include "platform/text/ascii.h"
#include "platform/xlsx/cell_ref.h"

namespace offerscan {
namespace {

// A whole number in [1, most], or nullopt.
std::optional<std::size_t> index_of(const char* value, std::size_t most) {
  const char* const end = value + std::strlen(value);
  std::size_t n = 0;
  const auto [stop, error] = std::from_chars(value, end, n);
  // The whole string has to be the number, so an empty one, "0", "-1", "3x" and one too large for
  // size_t all give nullopt.
  if (error != std::errc() || stop != end || n == 0 || n > most) return std::nullopt;
  return n;
}

// One worksheet while it is being read. Its cells wait here because the Visible element that hides
// a sheet can come after its rows.
struct Sheet {
  std::string name;
  bool hidden = false;
  CellColumn column_a;
  std::size_t counted = 0;                     // cells that pass the run's test
  std::vector<std::size_t> counted_by_column;  // of the sheet read
};

// Rows and columns count from 1, and row_ and column_ hold the last one used, 0 before the first.
// cell_depth_ is the depth of the open Cell, by which its own Data element is told from deeper
// ones.
class SpreadsheetWalk : public SheetWalk {
 public:
  explicit SpreadsheetWalk(const CellTest& test) : SheetWalk(tr("the workbook"), "xml", test) {}

  void start(std::string_view name, const char** atts) override {
    if (!nest()) return;
    if (name == "Worksheet" && !sheet_) {
      sheet_.emplace();
      if (const char* sheet_name = find_attribute(atts, "Name")) sheet_->name = sheet_name;
      row_ = 0;
      return;
    }
    if (!sheet_) return;
    if (name == "Row") return begin_row(atts);
    if (name == "Cell" && in_row_) return begin_cell(atts);
    // Just a direct child of the Cell counts. The Data inside a cell's Comment lies one level
    // deeper and would otherwise be added to the value.
    if (name == "Data" && in_cell_ && depth_ == cell_depth_ + 1) {
      in_data_ = true;
      const char* type = find_attribute(atts, "Type");
      // Data without a Type is read as a string.
      data_type_ = type ? type : "String";
      has_data_ = true;
      return;
    }
    if (name == "Visible") {
      in_visible_ = true;
      visible_text_.clear();
    }
  }

  void end(std::string_view name) override {
    // The depth of the element that is ending, taken before the decrement so that it compares with
    // the depth seen at its start.
    const std::size_t depth = depth_--;
    if (!sheet_) return;
    // Formatting elements inside Data end at a greater depth and leave in_data_ set, so the text
    // of all parts of a rich string is joined.
    if (in_data_ && depth == cell_depth_ + 1) {
      in_data_ = false;
    } else if (name == "Cell" && in_cell_ && depth == cell_depth_) {
      end_cell();
    } else if (name == "Row") {
      in_row_ = false;
    } else if (name == "Visible" && in_visible_) {
      in_visible_ = false;
      const std::string state = ascii_lower(visible_text_);
      // The search for a substring covers both SheetHidden and SheetVeryHidden.
      if (state.find("hidden") != std::string::npos) sheet_->hidden = true;
    } else if (name == "Worksheet") {
      end_sheet();
    }
  }

  void text(std::string_view chunk) override {
    if (in_data_) {
      text_.add(chunk);
    } else if (in_visible_ && visible_text_.size() < 64) {
      // The state may arrive in several chunks. The two limits keep what is collected below 128
      // bytes however long the element is.
      visible_text_.append(chunk.substr(0, 64));
    }
  }

 private:
  void begin_row(const char** atts) {
    const char* index = find_attribute(atts, "Index");
    std::size_t row = row_ + 1;
    if (index != nullptr) {
      const auto given = index_of(index, kMaxRows);
      // An index may jump forward but not repeat or go back: after row 3, index 7 is taken and the
      // next plain row is 8, while index 3 fails the walk. Row numbers therefore rise strictly
      // within a sheet.
      if (!given || *given <= row_) {
        return stream_.fail(
            tr_refusal("damaged workbook (row index {0} after row {1})", index, row_));
      }
      row = *given;
    }
    // A given index has been checked already, so this catches a row that merely follows the last
    // permitted one.
    if (row > kMaxRows) return stream_.fail(tr_refusal("more than {0} rows", kMaxRows));
    row_ = row;
    in_row_ = true;
    const char* hidden = find_attribute(atts, "Hidden");
    row_hidden_ =
        hidden != nullptr && (std::string_view(hidden) == "1" || ascii_lower(hidden) == "true");
    column_ = 0;
  }

  void begin_cell(const char** atts) {
    std::size_t column = column_ + 1;
    if (const char* index = find_attribute(atts, "Index")) {
      const auto given = index_of(index, kMaxColumns);
      if (!given || *given < column) {
        return stream_.fail(
            tr_refusal("damaged workbook (cell index {0} in row {1})", index, row_));
      }
      column = *given;
    }
    std::size_t across = 0;
    if (const char* merge = find_attribute(atts, "MergeAcross")) {
      // MergeAcross is the number of extra columns covered: a cell at column 2 with a value of 2
      // covers 2 to 4, and the next cell without an index is at 5. An unreadable value counts as
      // no merge.
      across = index_of(merge, kMaxColumns).value_or(0);
    }
    cell_column_ = column;
    column_ = std::min<std::size_t>(column + across, kMaxColumns);
    in_cell_ = true;
    cell_depth_ = depth_;
    has_formula_ = find_attribute(atts, "Formula") != nullptr;
    has_data_ = false;
    text_.clear();
  }

  void end_cell() {
    in_cell_ = false;
    in_data_ = false;
    ListCell cell;
    cell.row = row_;
    cell.hidden = row_hidden_;
    // No Data element at all means a blank cell, unless there is a formula, which is then reported
    // as having no stored value.
    if (!has_data_) {
      if (!has_formula_) return;
      cell.issue = ListCell::Issue::kFormulaWithoutValue;
    } else if (text_.too_long) {
      cell.issue = ListCell::Issue::kTooLong;
    } else if (data_type_ == "Number") {
      cell.type = ListCell::Type::kNumber;
      if (auto text = number_literal_text(text_.text)) {
        cell.text = std::move(*text);
      } else {
        // A Number that does not parse as a finite one keeps its text as written instead of being
        // lost.
        cell.type = ListCell::Type::kText;
        cell.text = std::move(text_.text);
      }
    } else if (data_type_ == "DateTime") {
      cell.type = ListCell::Type::kDate;
      cell.text = std::move(text_.text);
    } else if (data_type_ == "Boolean") {
      cell.type = ListCell::Type::kBoolean;
      cell.text = text_.text == "1" || ascii_lower(text_.text) == "true" ? "TRUE" : "FALSE";
    } else if (data_type_ == "Error") {
      cell.issue = ListCell::Issue::kErrorValue;
    } else {
      // String and any type not named above are taken as plain text.
      cell.text = std::move(text_.text);
    }
    text_.clear();
    if (cell.text.empty() && cell.issue == ListCell::Issue::kNone) return;
    // True while no visible sheet has been chosen and this one is not known to be hidden. Its
    // Visible element may still follow, in which case end_sheet drops the cells and counts
    // gathered so far.
    const bool in_chosen = !chosen_ && !sheet_->hidden;
    // Column A of the candidate sheet is collected below and so is not tested. Its other columns
    // are, and so are all columns of the sheets after the chosen one.
    if (test_ && (cell_column_ != 1 || !in_chosen) && !sheet_->hidden &&
        cell.issue == ListCell::Issue::kNone && test_(cell)) {
      ++sheet_->counted;
      // Columns past ZZ are counted in the sheet's total alone.
      if (cell_column_ <= 702) count_column(sheet_->counted_by_column, cell_column_ - 1);
    }
    if (cell_column_ != 1 || !in_chosen) return;  // another sheet: only counted
    if (!add_cell(sheet_->column_a, cell)) return stream_.fail(too_many_cells_reason());
  }

  void end_sheet() {
    ++sheets_;
    // sheet_ is emptied before anything else, so elements between worksheets are ignored and the
    // next Worksheet can start afresh.
    Sheet sheet = std::move(*sheet_);
    sheet_.reset();
    if (sheet.hidden) {
      hidden_sheets_.push_back(sheet.name);
    } else if (!chosen_) {
      // chosen_ also marks the choice as made, and later sheets go to count_other_sheet.
      chosen_ = std::move(sheet.name);
      cells_ = std::move(sheet.column_a);
      counted_by_column_ = std::move(sheet.counted_by_column);
      // The rest of the file matters only to the run's second look.
      if (!test_) stream_.stop();
      return;
    }
    count_other_sheet(sheet.name, sheet.counted);
  }

  std::optional<Sheet> sheet_;
  std::size_t row_ = 0;
  bool in_row_ = false;
  bool row_hidden_ = false;
  std::size_t column_ = 0;
  bool in_cell_ = false;
  std::size_t cell_depth_ = 0;
  std::size_t cell_column_ = 0;
  bool has_formula_ = false;
  bool has_data_ = false;
  bool in_data_ = false;
  std::string data_type_;
  CellText text_;
  bool in_visible_ = false;
  std::string visible_text_;
};

// The text as UTF-8 under a declaration that says so: XmlStream reads
// UTF-8 only, and a GB-encoded workbook is decoded here.
std::string utf8_document(std::string bytes) {
  // The name has to be read before the bytes are moved into the decoder. An XML declaration stands
  // at the very start, so a short window is enough.
  const std::string declared = declared_charset(bytes, "encoding", 256);
  std::string text = markup_to_utf8(std::move(bytes), declared);
  const bool utf8 = declared.empty() || declared == "utf-8" || declared == "utf8";
  // After decoding, a declaration such as encoding="GB2312" would no longer be true of the text.
  // It is replaced by one that names no encoding, which XML reads as UTF-8.
  if (!utf8 && text.compare(0, 5, "<?xml") == 0) {
    const std::size_t end = text.find("?>");
    if (end != std::string::npos) text.replace(0, end + 2, "<?xml version=\"1.0\"?>");
  }
  return text;
}

}  // namespace

ListCells spreadsheet_xml_cells_of(std::string bytes, const std::string& path,
                                   const CellTest& elsewhere) {
  std::string text;
  // markup_to_utf8 throws the reason alone, so the decoding runs inside a wrapper that is given
  // the path.
  refusing_as_list(path, [&] { text = utf8_document(std::move(bytes)); });
  SpreadsheetWalk walk(elsewhere);
  walk.walk_text(text, path);
  return walk.list(path);
}

}  // namespace offerscan
