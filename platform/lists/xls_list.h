// The .xls reader of phone lists (Excel 97-2003 and 95 workbooks): column A
// of the first visible worksheet, read by our own record scan (xls_scan.cpp).
#pragma once

#include <string>

#include "platform/lists/list_cells.h"

namespace offerscan {

// Numbers give the text the .xlsx reader gives (number_text.h); texts their
// text, rich text included; numbers shown through a date format are dates
// (YYYY-MM-DD, with the time when there is one; a serial no date has reads as
// a number), booleans TRUE/FALSE.
// Formulas give their stored value; error values and formulas without one
// are reported as such. Hidden rows are flagged, hidden worksheets before the
// one read are named, and with an `elsewhere` test the other columns' and
// other visible worksheets' cells that pass it are counted. A file with both an Excel 95 and an
// Excel 97 stream is read from the Excel 97 one. A compound file that holds no workbook (a .doc, a
// .ppt, an encrypted .xlsx) is refused naming what it is; so are a damaged file, a workbook
// protected by a password and one older than Excel 95. Throws ListError naming the file and the
// reason.
ListCells read_xls_cells(const std::string& path, const CellTest& elsewhere = {});

}  // namespace offerscan
