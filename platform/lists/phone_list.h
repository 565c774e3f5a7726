// The phone list as a run takes it, whatever kind of file it came from: the
// numbers of the first column with their rows, a header row told apart from
// them, and the cells that give no number, each named by its row, so that the
// run can say what it read and what it left out.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/lists/list_cells.h"

namespace offerscan {

struct PhoneEntry {
  std::size_t row = 0;  // 1-based row of the sheet, or record of a text list
  std::string text;     // the number exactly as it stands
};

// A cell of the first column, between the first and the last number, that
// gives no number. Issue kNone marks an empty cell.
struct NoNumberCell {
  std::size_t row = 0;
  ListCell::Issue issue = ListCell::Issue::kNone;
};

struct PhoneList {
  std::string kind;        // "xlsx", "xls" or "csv"
  std::string sheet_name;  // empty for a text list
  std::vector<PhoneEntry> numbers;
  // The first row, skipped: its cell holds text without a single digit
  // (手机号, 号码, phone, ...), which no phone number is.
  std::optional<PhoneEntry> header;
  // In row order.
  std::vector<NoNumberCell> without_number;
};

// The rules every kind of list follows: the first listed cell is a header
// when it stands in row 1 and holds no digit (ASCII or full-width); a formula
// without a stored value, an error value, a text too long for a number, and
// each empty row between the first and the last number give no number.
PhoneList phone_list_of(ListCells cells);

// read_list_cells, then the rules. Throws SpreadsheetError naming the file
// and the reason.
PhoneList load_phone_list(const std::string& path);

// The texts of every cell that gives one, header rule aside: the plain view
// for tools that read a column back (fuzzing, benchmarks, checks of written
// files). Throws SpreadsheetError naming the file and the reason.
std::vector<std::string> read_phone_list(const std::string& path);

// "A7" for a cell of a worksheet (an Excel 2003 XML one too); "record 7" (in
// the user's language) for a text list, "table row 7" for a web page's table.
std::string cell_name(const PhoneList& list, std::size_t row);

}  // namespace offerscan
