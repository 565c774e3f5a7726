/*
 * Streams the XML of an OpenDocument spreadsheet and gathers column A of its first visible table,
 * counting cells elsewhere that pass the caller's test if there is one. The parser's start, end
 * and text events drive one OdsWalk: a table's start decides how it is treated, a cell's start
 * takes its typed value from the attributes, paragraphs supply the text, and the cell's end stores
 * or counts the result. Hidden tables are recognised by style, so a style has to be met before the
 * table that uses it. Both entry points differ in where the XML comes from and then ask the walk
 * for its list.
 */
#include "platform/lists/list_readers.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <set>

#include "platform/error.h"
#include "platform/lang/message.h"
#include "platform/lists/number_text.h"
#include "platform/lists/xml_walk.h"
#include "platform/text/ascii.h"
#include "platform/xlsx/cell_ref.h"
#include "platform/xlsx/xlsx_package.h"

namespace offerscan {
namespace {

// OpenDocument spells out each cell: LibreOffice writes a full sheet of phone
// numbers as some 320 MB of content.xml. It is streamed, never held, and the
// inflate ratio is checked as for any part.
constexpr std::uint64_t kMaxContentBytes = 1ull << 30;

// A repeat count as written; absent or unreadable: 1. Capped, since a
// count only moves a row or column number on and is bounded where it gives
// cells.
std::uint64_t repeat_of(const char** attributes, std::string_view name) {
  const auto n = leading_number(find_attribute(attributes, name), std::uint64_t{1});
  // A count of 0 is taken as 1, so the row or cell still stands once.
  return n == 0 ? 1 : std::min<std::uint64_t>(n, 1ull << 32);
}

// A table is in one of three states: skip_table_ set, its rows and cells are ignored; reading_
// set, column A is collected and the other columns are counted; neither set, its cells are just
// counted for the run's test. Rows count from 1 and columns from 0.
class OdsWalk : public SheetWalk {
 public:
  explicit OdsWalk(const CellTest& test) : SheetWalk("content.xml", "ods", test) {}

  void start(std::string_view name, const char** atts) override {
    if (!nest()) return;
    // Counts the open elements from the annotation down, so a note's paragraphs never join the
    // cell's text. A paragraph in the note raises it to 2, and it falls back to 0 at the
    // annotation's own end tag.
    if (in_annotation_ > 0) {
      ++in_annotation_;
      return;
    }
    if (name == "style") {
      const char* style = find_attribute(atts, "name");
      const char* family = find_attribute(atts, "family");
      // The name is kept for table styles alone. For another family it is empty, and the
      // table-properties branch below then records nothing.
      style_name_ = style && family && std::string_view(family) == "table" ? style : "";
      return;
    }
    if (name == "table-properties") {
      const char* display = find_attribute(atts, "display");
      if (!style_name_.empty() && display && std::string_view(display) == "false") {
        hidden_styles_.insert(style_name_);
      }
      return;
    }
    if (name == "table") {
      if (table_depth_++ > 0) return;  // a table inside a cell is not the sheet's
      begin_table(atts);
      return;
    }
    // Rows and cells count at depth 1 alone, so those of a table nested in a cell don't disturb
    // the sheet's row and column numbers.
    if (table_depth_ != 1 || skip_table_) return;
    if (name == "table-row") {
      row_repeat_ = repeat_of(atts, "number-rows-repeated");
      const char* visibility = find_attribute(atts, "visibility");
      row_hidden_ = visibility && std::string_view(visibility) != "visible";
      // A covered cell, hidden under a merged one, still takes up its column, which is why it goes
      // through begin_cell as well.
      column_ = 0;
    } else if (name == "table-cell" || name == "covered-table-cell") {
      begin_cell(atts);
    } else if (!in_cell_) {
      return;
    } else if (name == "annotation") {
      in_annotation_ = 1;
    } else if (name == "p" || name == "h") {
      // The break goes in before the second and later paragraphs, so "a" and "b" give "a\nb" with
      // no break at the end.
      if (paragraphs_++ > 0) text_.add("\n");
      in_paragraph_ = true;
    } else if (name == "s") {
      // The file can ask for up to 2^32 spaces. The bound keeps the temporary string to one byte
      // over the limit for a cell's text.
      text_.add(
          std::string(std::min<std::uint64_t>(repeat_of(atts, "c"), kMaxCellTextBytes + 1), ' '));
    } else if (name == "tab") {
      text_.add("\t");
    } else if (name == "line-break") {
      text_.add("\n");
    }
  }

  void end(std::string_view name) override {
    --depth_;
    if (in_annotation_ > 0) {
      --in_annotation_;
      return;
    }
    if (name == "style") {
      style_name_.clear();
      return;
    }
    if (name == "table") {
      if (--table_depth_ == 0) end_table();
      return;
    }
    if (table_depth_ != 1 || skip_table_) return;
    if (name == "table-row") {
      // The row number moves on at the row's end, so the row's cells see its first number. A row
      // at 5 repeated 3 times stands in 5, 6 and 7, and the next one is 8.
      row_ += row_repeat_;
      row_repeat_ = 1;
    } else if ((name == "table-cell" || name == "covered-table-cell") && in_cell_) {
      end_cell();
    } else if (name == "p" || name == "h") {
      in_paragraph_ = false;
    }
  }

  void text(std::string_view chunk) override {
    // Text outside a paragraph, such as the line breaks and indentation between elements, is
    // dropped.
    if (in_cell_ && in_annotation_ == 0 && in_paragraph_) text_.add(chunk);
  }

 private:
  void begin_table(const char** atts) {
    ++sheets_;
    const char* table_name = find_attribute(atts, "name");
    const char* style = find_attribute(atts, "style-name");
    const bool hidden = style && hidden_styles_.count(style) != 0;
    table_name_ = table_name ? table_name : "";
    row_ = 1;
    sheet_counted_ = 0;
    if (hidden) {
      // Hidden tables are named while no visible table has been chosen, that is, those passed over
      // on the way to it.
      if (!chosen_) hidden_sheets_.push_back(table_name_);
      skip_table_ = true;
      return;
    }
    // Once a table is chosen, later ones are walked just for the test's count. The first visible
    // table finds chosen_ unset and becomes the one read.
    skip_table_ = chosen_ && !test_;
    reading_ = !chosen_;
    if (reading_) chosen_ = table_name_;
  }

  void end_table() {
    if (!skip_table_ && !reading_) count_other_sheet(table_name_, sheet_counted_);
    skip_table_ = false;
    // The rest of the file matters only to the run's second look.
    if (reading_ && !test_) stream_.stop();
    reading_ = false;
  }

  void begin_cell(const char** atts) {
    in_cell_ = true;
    cell_column_ = column_;
    column_repeat_ = repeat_of(atts, "number-columns-repeated");
    // column_ already points past this cell and its repeats, while cell_column_ keeps where it
    // starts: a cell at column 2 repeated 3 times covers 2 to 4 and leaves column_ at 5. The cap
    // stops long repeats from growing it further.
    column_ = std::min<std::uint64_t>(column_ + column_repeat_, kMaxColumns + 1);
    paragraphs_ = 0;
    text_.clear();
    cell_ = ListCell{};
    const char* type = find_attribute(atts, "value-type");
    const std::string_view kind = type ? std::string_view(type) : std::string_view();
    has_value_ = !kind.empty();
    has_formula_ = find_attribute(atts, "formula") != nullptr;
    if (kind == "float" || kind == "percentage" || kind == "currency") {
      const char* value = find_attribute(atts, "value");
      // When the value is missing or no finite number, the type stays kText and end_cell falls
      // back to the paragraphs' text.
      const auto number = value ? number_literal_text(value) : std::nullopt;
      if (number) {
        cell_.type = ListCell::Type::kNumber;
        cell_.text = *number;
      }
    } else if (kind == "date" || kind == "time") {
      const char* value = find_attribute(atts, kind == "date" ? "date-value" : "time-value");
      // The stored value is used, not the displayed paragraphs. Without one the text stays empty,
      // and end_cell drops the cell.
      cell_.type = ListCell::Type::kDate;
      cell_.text = value ? value : "";
    } else if (kind == "boolean") {
      const char* value = find_attribute(atts, "boolean-value");
      cell_.type = ListCell::Type::kBoolean;
      cell_.text = value && ascii_lower(value) == "true" ? "TRUE" : "FALSE";
    }
  }

  void end_cell() {
    in_cell_ = false;
    if (cell_.type == ListCell::Type::kText) {
      if (text_.too_long) {
        cell_.issue = ListCell::Issue::kTooLong;
      } else {
        cell_.text = std::move(text_.text);
      }
    }
    // An empty cell ends here unless it holds a formula with no value type. This is also why long
    // stretches of repeated blank rows cost nothing: they never reach the loop over row_repeat_.
    if (cell_.text.empty() && cell_.issue == ListCell::Issue::kNone) {
      if (!has_formula_ || has_value_) return;
      cell_.issue = ListCell::Issue::kFormulaWithoutValue;
    }
    // A cell that starts past the last column is dropped, and one that runs over it is cut there.
    if (cell_column_ >= kMaxColumns) return;
    const std::uint64_t columns =
        std::min<std::uint64_t>(column_repeat_, kMaxColumns - cell_column_);
    // The sheet read is counted by column (column A's count goes unused,
    // and its cells alone are not asked about), another sheet as a whole.
    if (test_ && cell_.issue == ListCell::Issue::kNone &&
        (!reading_ || cell_column_ + columns > 1) && test_(cell_)) {
      if (!reading_) {
        // The repeats multiply: a cell repeated over 3 columns in a row repeated twice adds 6.
        sheet_counted_ +=
            static_cast<std::size_t>(std::min<std::uint64_t>(row_repeat_ * columns, kMaxListCells));
      } else {
        const auto to = static_cast<std::size_t>(cell_column_ + columns);
        if (counted_by_column_.size() < to) counted_by_column_.resize(to);
        for (auto c = static_cast<std::size_t>(cell_column_); c < to; ++c) {
          // Each column covered gains one count for every repeated row, so a cell over columns 1
          // and 2 in a row repeated 3 times adds 3 to both.
          counted_by_column_[c] += static_cast<std::size_t>(row_repeat_);
        }
      }
    }
    if (!reading_ || cell_column_ != 0) return;
    // A column-A cell repeated over rows stands in each of them, up to the
    // bound on a list's rows.
    for (std::uint64_t i = 0; i < row_repeat_; ++i) {
      const CellView cell(static_cast<std::size_t>(row_ + i), cell_.text, cell_.issue, cell_.type,
                          row_hidden_);
      if (!add_cell(cells_, cell)) return stream_.fail(too_many_cells_reason());
    }
  }

  std::size_t in_annotation_ = 0;
  std::string style_name_;
  // Names of the table styles that say display="false", looked up when a table begins.
  std::set<std::string> hidden_styles_;
  std::size_t table_depth_ = 0;
  bool skip_table_ = false;
  bool reading_ = false;
  std::string table_name_;
  std::size_t sheet_counted_ = 0;
  // Number of the current row, or of the first one it stands for when it is repeated.
  std::uint64_t row_ = 1;
  std::uint64_t row_repeat_ = 1;
  bool row_hidden_ = false;
  std::uint64_t column_ = 0;
  bool in_cell_ = false;
  std::uint64_t cell_column_ = 0;
  std::uint64_t column_repeat_ = 1;
  std::size_t paragraphs_ = 0;
  bool in_paragraph_ = false;
  CellText text_;
  bool has_value_ = false;
  bool has_formula_ = false;
  ListCell cell_;
};

}  // namespace

ListCells ods_cells_of(std::string_view xml, const std::string& path, const CellTest& elsewhere) {
  OdsWalk walk(elsewhere);
  walk.walk_text(xml, path);
  return walk.list(path);
}

ListCells read_ods_cells(const std::string& path, const CellTest& elsewhere) {
  const XlsxPackage package = XlsxPackage::open_zip(path);
  // The part is looked for before the walk, so the refusal can name what is missing.
  if (!package.has_entry("content.xml"))
    refuse_list(path, tr_refusal("missing part {0}", "content.xml"));
  OdsWalk walk(elsewhere);
  walk.walk_entry(package, kMaxContentBytes);
  return walk.list(path);
}

}  // namespace offerscan
