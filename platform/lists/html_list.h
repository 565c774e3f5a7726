// The reader of phone lists written as an HTML table: what web systems export
// as ".xls" or ".html", and what spreadsheet programs save as a web page.
#pragma once

#include <string>
#include <string_view>

#include "platform/lists/list_cells.h"

namespace offerscan {

// The first column of every table (`tables`), with colspan and rowspan
// resolved: a cell spanning rows stands in its first row only, the rows it
// spans are listed as spanned, and the cells of those rows move right of it.
// The reader's choice, given in `cells`, is the first table whose first
// column holds a number (a cell with a run of five digits), else the first
// table; the run may choose another. A table inside a cell is a table of
// its own; its text is not its cell's. Cell texts are their text with runs
// of blanks made one space (a <br> is a blank), trimmed. With an
// `elsewhere` test, the cells of every other column of every table that
// pass it are counted. Rows styled display:none (or marked hidden) are
// flagged hidden. The charset: a BOM, else UTF-8 when the bytes are, else
// the one a <meta> declares, else GB18030. From the file's bytes (as
// read_markup_file reads them); `path` names it in messages. Throws ListError
// naming the file and the reason.
ListCells html_cells_of(std::string bytes, const std::string& path, const CellTest& elsewhere = {});

}  // namespace offerscan
