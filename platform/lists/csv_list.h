// The text reader of phone lists (.csv as spreadsheet programs save it): the
// first field of each record, streamed.
#pragma once

#include <string>

#include "platform/lists/list_cells.h"

namespace offerscan {

// The largest text list read; a bigger one is refused before it is read.
inline constexpr std::uint64_t kMaxTextListBytes = 256ull << 20;

// UTF-8 (a BOM, if any, is dropped) or, when the bytes are not UTF-8 and
// there is no BOM, GB18030 (GBK is its subset). The separator is whichever of
// comma, semicolon and tab comes first outside quotes in the first record
// (comma when the first record has none). Quoted fields follow RFC 4180 ("" is
// a quote, line breaks inside quotes belong to the field); records end at
// CRLF, LF or CR. Each cell is the first field of a record, exactly as it
// stands (not trimmed), and its row is the record's number; an empty first
// field gives no cell. A field longer than kMaxCellTextBytes is reported as
// too long. Throws SpreadsheetError naming the file and the reason.
ListCells read_csv_cells(const std::string& path);

}  // namespace offerscan
