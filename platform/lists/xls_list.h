// The .xls reader of phone lists (Excel 97-2003 and 95 workbooks), over
// libfreexl: column A of the first worksheet.
#pragma once

#include <string>

#include "platform/lists/list_cells.h"

namespace offerscan {

// Numbers give the text the .xlsx reader gives (number_text.h); texts their
// text; dates the text freexl makes of them. Formulas give their stored value;
// error values and formulas without one are reported as such. A compound file
// that holds no workbook (a .doc, a .ppt, an encrypted .xlsx) is refused
// naming what it is. Throws SpreadsheetError naming the file and the reason.
ListCells read_xls_cells(const std::string& path);

}  // namespace offerscan
