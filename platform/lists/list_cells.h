// What a reader of one kind of phone list (.xlsx, .xls, .csv) finds: the
// first-column cells of the first worksheet (or the first field of each
// record of a text list), in order, each with its row. The rules that turn
// these cells into the run's phone numbers (a header row, cells that give no
// number, gaps) are the phone list's own and apply to every kind alike.
#pragma once

#include <cstddef>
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
  std::size_t row = 0;  // 1-based row of the sheet, or record of a text list
  std::string text;     // the number's text; empty when issue is set
  Issue issue = Issue::kNone;
};

struct ListCells {
  std::string kind;        // "xlsx", "xls" or "csv"
  std::string sheet_name;  // the worksheet read; empty for a text list
  // Cells that hold something, in row order; empty cells are not listed.
  std::vector<ListCell> cells;
};

// The longest text kept for one cell or field. No phone number comes near
// it; a longer cell is reported (Issue::kTooLong) instead of gathered.
inline constexpr std::size_t kMaxCellTextBytes = 256;

// The most cells a list may give: the rows of a spreadsheet's sheet. A longer
// list is refused rather than held (and it would take months to run).
inline constexpr std::size_t kMaxListCells = 1'048'576;

// Tells the kind of the file at `path` from its first bytes and reads it.
// Throws SpreadsheetError naming the file and the reason.
ListCells read_list_cells(const std::string& path);

}  // namespace offerscan
