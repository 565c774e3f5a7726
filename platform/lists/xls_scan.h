// A look through an .xls file (an OLE2 compound file holding a BIFF5 or BIFF8
// workbook stream) before libfreexl opens it. freexl trusts the file: its
// open reads the FAT as many times as the file lists FAT sectors, allocates
// every cell of every sheet's declared size (up to 256 MiB a sheet) and
// follows the workbook's sector chain until it ends, so a chain that loops
// never ends. This scan walks the same structures the way freexl will,
// bounded, and tells what freexl would allocate; the reader refuses the file
// when that passes kMaxXlsWorkingBytes. It also reads column A of the first
// visible worksheet itself, from the Excel 97 stream when a file holds both
// (freexl takes whichever the directory lists last, and loses text in an
// Excel 95 copy): every string record (rich text included, which freexl
// drops), numbers typed by their cell format, booleans, errors, the stored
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
// What freexl may allocate while it opens a file.
inline constexpr std::uint64_t kMaxXlsWorkingBytes = 64ull << 20;

struct XlsScan {
  // What the compound file holds when it is no workbook, in words for the
  // user ("a Word 97-2003 document (.doc)"); empty for a workbook.
  std::string other_document;
  std::uint64_t freexl_bytes = 0;  // what freexl would allocate, estimated from above
  int first_worksheet = -1;        // the first visible worksheet among the sheets; -1: none
  std::string sheet_name;          // its name
  // Worksheets before it that are hidden or very hidden.
  std::vector<std::string> hidden_sheets;
  // Its column A cells that hold something, in row order.
  std::vector<ListCell> column_a;
  // With a test: the other columns of that sheet and the other visible
  // worksheets whose cells pass it, with how many.
  std::vector<ListCells::Elsewhere> elsewhere;
};

// Throws SpreadsheetError with the reason alone (no path): a damaged
// compound file or workbook stream, a workbook protected by a password, an
// Excel version before 95, or an allocation beyond kMaxXlsWorkingBytes.
XlsScan scan_xls(std::string_view file, const CellTest& elsewhere = {});

}  // namespace offerscan
