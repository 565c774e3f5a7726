// What a reader of one kind of phone list (.xlsx, .xls, .csv, a web page's
// table, an Excel 2003 XML workbook) finds: the first-column cells of the
// first visible worksheet or table (or the first field of each record of a
// text list), in order, each with its row, as the file states them. Nothing
// here decides what a cell means: the rules that turn these cells into the
// run's phone numbers (a header row, cells that give no number, gaps) belong
// to the run and apply to every kind alike.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace offerscan {

struct ListCell {
  enum class Issue {
    kNone,
    kFormulaWithoutValue,  // a formula whose value the file does not store
    kErrorValue,           // #N/A, #DIV/0!, ...
    kTooLong,              // longer than any phone number can be; text not kept
  };
  // What the cell held, as far as the file tells: a text list's fields are
  // all text; a spreadsheet says number, date (a number shown through a date
  // format), or TRUE/FALSE.
  enum class Type { kText, kNumber, kDate, kBoolean };
  std::size_t row = 0;  // 1-based row of the sheet, or record of a text list
  std::string text;     // the number's text; empty when issue is set
  Issue issue = Issue::kNone;
  Type type = Type::kText;
  bool hidden = false;  // its row is hidden (by hand or by a filter)
};

struct ListCells {
  std::string kind;        // "xlsx", "xls", "csv", "html" or "xml"
  std::string sheet_name;  // the worksheet read; empty for a text list
  // Cells that hold something, in row order; empty cells are not listed.
  std::vector<ListCell> cells;
  // Worksheets passed over because they are hidden (or very hidden), in the
  // workbook's order.
  std::vector<std::string> hidden_sheets{};
  // Where else the file holds cells that pass the caller's test: another
  // column of the sheet, table or text list read ("B"), or another visible
  // worksheet (its name, is_sheet), with how many. Filled only when the
  // caller gives a test (read_list_cells): a second look the run asks for
  // when the column it reads holds no phone number.
  struct Elsewhere {
    std::string place;
    std::size_t count = 0;
    bool is_sheet = false;
  };
  std::vector<Elsewhere> elsewhere{};
  // A text list's quote that is never closed: the record it opens and how
  // many lines after it the quote would have taken into one field. Those
  // lines are read as records of their own.
  struct UnclosedQuote {
    std::size_t record = 0;
    std::size_t lines = 0;
  };
  std::vector<UnclosedQuote> unclosed_quotes{};
  // Rows of the column given whose cell a cell above covers (a web page's
  // rowspan): they hold the cell above, not an empty cell. In row order.
  std::vector<std::size_t> spanned_rows{};
  // A web page's tables, in the order they open, each with its first
  // column: `cells` is the reader's choice among them (the first whose first
  // column holds a run of five digits, else the first), and its entry here
  // is marked `given` and holds no cells. The run may choose another.
  struct Table {
    std::size_t number = 0;  // 1-based
    bool given = false;
    std::vector<ListCell> cells{};
    std::vector<std::size_t> spanned_rows{};
  };
  std::vector<Table> tables{};
};

// The longest text kept for one cell or field. No phone number comes near
// it; a longer cell is reported (Issue::kTooLong) instead of gathered.
inline constexpr std::size_t kMaxCellTextBytes = 256;

// The most cells a list may give: the rows of a spreadsheet's sheet. A longer
// list is refused rather than held (and it would take months to run).
inline constexpr std::size_t kMaxListCells = 1'048'576;

// Which cells beyond the column read count for `elsewhere`. The run
// decides (a mobile number, by its cleaning); a reader only walks the cells
// and asks.
using CellTest = std::function<bool(const ListCell&)>;

// Tells the kind of the file at `path` from its first bytes (list_kind.h)
// and reads it. With `elsewhere`, also walks every other column of the sheet
// or table read and every other visible worksheet, counting the cells that
// pass it. Throws SpreadsheetError naming the file and the reason; a zip
// that is another document (.docx) and a file of another kind are refused
// naming what they are.
ListCells read_list_cells(const std::string& path, const CellTest& elsewhere = {});

// The texts of every cell that gives one, in order, no rule of the run's
// applied (a header is a text like any other): the plain view for tools that
// read a column back (fuzzing, benchmarks, checks of written files). Throws
// SpreadsheetError naming the file and the reason.
std::vector<std::string> read_phone_list(const std::string& path);

}  // namespace offerscan
