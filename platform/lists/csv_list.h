// The text reader of phone lists (.csv as spreadsheet programs save it): the
// first field of each record, streamed.
#pragma once

#include <string>

#include "platform/lists/list_cells.h"

namespace offerscan {

// The largest text list read; a bigger one is refused before it is read.
inline constexpr std::uint64_t kMaxTextListBytes = 256ull << 20;

// UTF-8 (a BOM, if any, is dropped) or, when the bytes are not UTF-8 and
// there is no BOM, GB18030 (GBK is its subset). The separator is the one of
// comma, semicolon and tab that splits the first 20 records into a consistent
// number of fields, more than one, in the most records (a title line of one
// field does not decide; a tie goes to the one that comes first in the first
// record holding any; comma when none splits a record), or the one an Excel
// "sep=X" first line names. Quoted fields follow RFC 4180 ("" is a quote,
// line breaks inside quotes belong to the field); records end at CRLF, LF or
// CR. A quote still open at the end of the file ends its record at its line's
// end, the lines after it are read as records, and it is listed in
// unclosed_quotes. Each cell is the first field of a record as it stands (the
// phone list cleans it), and its row is the record's number; an empty first
// field gives no cell. A field longer than kMaxCellTextBytes is reported as
// too long. With an `elsewhere` test, the other columns' fields that pass it
// are counted. Throws ListError naming the file
// and the reason.
ListCells read_csv_cells(const std::string& path, const CellTest& elsewhere = {});

}  // namespace offerscan
