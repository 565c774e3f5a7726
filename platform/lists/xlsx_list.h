// The .xlsx reader of phone lists: column A of the first worksheet, streamed.
#pragma once

#include <string>

#include "platform/lists/list_cells.h"

namespace offerscan {

// A text cell gives its text unchanged; a whole number its decimal digits with
// no exponent and no fraction; another number its shortest round-trip text.
// A formula without a stored value and an error value are reported as such.
// Throws SpreadsheetError naming the file and the reason.
ListCells read_xlsx_cells(const std::string& path);

}  // namespace offerscan
