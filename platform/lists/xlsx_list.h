// The .xlsx reader of phone lists: column A of the first worksheet, streamed.
#pragma once

#include <string>

#include "platform/lists/list_cells.h"

namespace offerscan {

// A text cell gives its text unchanged; a whole number its decimal digits with
// no exponent and no fraction; another number its shortest round-trip text
// (number_text.h); a number shown through a date format its date, unless no
// date has that serial; TRUE/FALSE for a boolean. A formula without a stored
// value, an error value and a text longer than kMaxCellTextBytes are reported
// as such. Hidden rows are flagged, hidden worksheets before the one read are
// named, and with an `elsewhere` test the cells of the other columns and of
// the other visible worksheets that pass it are counted. Throws SpreadsheetError naming the file
// and the reason: ListError for its own refusals, the package's refusals as they stand.
ListCells read_xlsx_cells(const std::string& path, const CellTest& elsewhere = {});

}  // namespace offerscan
