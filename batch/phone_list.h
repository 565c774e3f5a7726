// The phone list as a run takes it, whatever kind of file it came from: the
// cleaned numbers of the first column with their rows, the leading rows
// skipped, and the cells that give no number, each named by its row, so that
// the run can say what it read and what it left out. These are the run's
// rules over the cells the list readers give (platform/lists/list_cells.h),
// the same for every kind of list.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "batch/phone_cleaning.h"
#include "platform/lists/list_cells.h"

namespace offerscan {

struct PhoneEntry {
  std::size_t row = 0;  // 1-based row of the sheet, or record of a text list
  std::string text;     // the number as sent and written: cleaned
  std::string cell;     // what the cell held, when cleaning changed it; else empty
  bool hidden = false;  // its row is hidden
  bool mobile = true;   // 11 digits beginning with 1
};

// A place of the first column that gives no number: an empty row between two
// numbers (issue kNone), or a cell with an issue anywhere after the leading
// rows skipped, before the first number and after the last one too.
struct NoNumberCell {
  std::size_t row = 0;
  ListCell::Issue issue = ListCell::Issue::kNone;
};

// A cell that holds something but does not read as a phone number; it is
// not sent, and the run records it where the walk reaches it.
struct NotANumberCell {
  std::size_t row = 0;
  std::string cell;  // what it held
  NotANumber why = NotANumber::kText;
  std::size_t before = 0;  // the index in numbers of the number after it
};

// A leading row passed over: a title, a header, "sep=".
struct SkippedCell {
  std::size_t row = 0;
  std::string cell;
};

struct PhoneList {
  std::string kind;        // "xlsx", "xls", "csv", ...
  std::string sheet_name;  // empty for a text list
  std::vector<PhoneEntry> numbers;
  // The leading cells skipped (phone_list_of), in row order; and how many
  // leading rows were empty.
  std::vector<SkippedCell> skipped;
  std::size_t blank_rows_skipped = 0;
  // In row order.
  std::vector<NoNumberCell> without_number;
  std::vector<NotANumberCell> not_numbers;
  // As the reader found them.
  std::vector<std::string> hidden_sheets;
  std::vector<ListCells::Elsewhere> elsewhere;
  std::vector<ListCells::UnclosedQuote> unclosed_quotes;
};

// The rules every kind of list follows. The header rule: leading cells
// without an issue whose text holds no run of five digits and that the
// cleaning does not take as a number (titles, blank rows, headers, "sep=";
// not "138 0013 8000") are skipped. Every other cell is cleaned
// (phone_cleaning.h) into a number, or is a cell that is not one; a formula
// without a stored value, an error value and a text too long for a number
// give no number, and so does each empty row between two numbers (empty rows
// after the last number are the sheet's margin).
PhoneList phone_list_of(ListCells cells);

// read_list_cells, then the rules. Throws SpreadsheetError naming the file
// and the reason.
PhoneList load_phone_list(const std::string& path);

// "A7" for a cell of a worksheet (an Excel 2003 XML one too); "record 7" (in
// the user's language) for a text list, "table row 7" for a web page's table.
std::string cell_name(const PhoneList& list, std::size_t row);

}  // namespace offerscan
