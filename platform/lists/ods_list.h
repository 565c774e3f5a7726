// The reader of OpenDocument spreadsheets: .ods (a zip whose content.xml is
// streamed as it inflates) and flat .fods (the same XML in one file).
#pragma once

#include <string>

#include "platform/lists/list_cells.h"

namespace offerscan {

// Column A of the first visible table (a table whose style says
// table:display="false" is hidden, passed over and named), with repeated
// rows and cells resolved: a column-A cell repeated over rows gives each
// row, within the bound on a list's rows; repeated empty rows only move the
// row count on. Rows with table:visibility collapse or filter are flagged
// hidden. A float, percentage or currency cell gives the text the .xlsx
// reader gives for its office:value, a date its office:date-value, a boolean
// TRUE/FALSE, a string the text of its paragraphs (spans, text:s spaces,
// tabs and line breaks included; paragraphs joined by a line break). A
// formula without a stored value is reported as such. With an `elsewhere`
// test, the other columns and the other visible tables are counted.
// Throws ListError naming the file and the reason: the zip's own refusals,
// a content.xml that is missing, damaged or beyond the limits of any part.
ListCells read_ods_cells(const std::string& path, const CellTest& elsewhere = {});

// The same from the XML's bytes: a flat OpenDocument spreadsheet (.fods),
// read whole within the limit of a markup list (read_markup_file); `path`
// names it in messages.
ListCells ods_cells_of(std::string_view xml, const std::string& path,
                       const CellTest& elsewhere = {});

}  // namespace offerscan
