// The .xls reader's scan of an OLE2 compound file holding a BIFF5 or BIFF8
// workbook stream. It walks the compound file's structures bounded (a FAT
// listed again and again, a chain that loops, a size that lies are refused
// as damage) and refuses a workbook whose declared sheets, FAT and strings
// would take more than kMaxXlsWorkingBytes to hold, as a reader holding every
// cell would. It reads column A of the first visible worksheet, from the
// Excel 97 stream when a file holds both: every string record (rich text
// included), numbers typed by their cell format, booleans, errors, the stored
// values of formulas, and hidden rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lists/list_cells.h"

namespace offerscan {

// The largest .xls file read; it is held in memory while it is scanned.
inline constexpr std::uint64_t kMaxXlsFileBytes = 64ull << 20;
// What the declared sheets, FAT and strings may take.
inline constexpr std::uint64_t kMaxXlsWorkingBytes = 64ull << 20;

struct XlsScan {
  // What the compound file holds when it is no workbook, in words for the
  // user ("a Word 97-2003 document (.doc)"); empty for a workbook.
  std::string other_document;
  int first_worksheet = -1;  // the first visible worksheet among the sheets; -1: none
  std::string sheet_name;    // its name
  // Worksheets before it that are hidden or very hidden.
  std::vector<std::string> hidden_sheets;
  // Its column A cells that hold something, in row order.
  std::vector<ListCell> column_a;
  // With a test: the other columns of that sheet and the other visible
  // worksheets whose cells pass it, with how many.
  std::vector<ListCells::Elsewhere> elsewhere;
};

// Throws SpreadsheetError with the reason alone (no path): no compound file,
// a damaged compound file or workbook stream, a workbook protected by a
// password, an Excel version before 95, or an allocation beyond kMaxXlsWorkingBytes.
XlsScan scan_xls(std::string_view file, const CellTest& elsewhere = {});

}  // namespace offerscan
