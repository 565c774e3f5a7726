// The reader of phone lists saved as an Excel 2003 XML workbook
// (SpreadsheetML: one XML file, often named .xls by the systems that write
// it).
#pragma once

#include <string>

#include "platform/lists/list_cells.h"

namespace offerscan {

// Column A of the first visible worksheet, with ss:Index resolved on rows
// and cells. Numbers give the text the .xlsx reader gives; DateTime cells
// are dates, Boolean ones TRUE/FALSE, Error ones an error value, a formula
// without a stored value is reported as such. Rows with ss:Hidden are
// flagged; hidden worksheets are passed over and named (those after the sheet
// read only with an `elsewhere` test, since the reading ends with the sheet
// read otherwise). With the test, the cells of that sheet's other columns and
// of the other visible sheets that pass it are counted. The charset: text that
// is UTF-8 is read as such, else the one the XML declaration names, else
// GB18030 (markup_text.h). From the file's bytes (as read_markup_file reads
// them); `path` names it in messages. Throws ListError naming the file and
// the reason.
ListCells spreadsheet_xml_cells_of(std::string bytes, const std::string& path,
                                   const CellTest& elsewhere = {});

}  // namespace offerscan
