/*
 * Loads a whole .xls file into memory, scans it and returns the findings as a ListCells, turning
 * read errors and scan errors into refusals that carry the path.
 */
#include "platform/lists/xls_list.h"

#include <string>
#include <string_view>
#include <system_error>

#include "platform/error.h"
#include "platform/lang/message.h"
#include "platform/lists/cell_collector.h"
#include "platform/lists/xls_scan.h"
#include "platform/os/file_system.h"

namespace offerscan {
namespace {

// The whole file, which the scan reads out of order.
std::string read_whole(const std::string& path) {
  try {
    InputFile file(path);
    // Tested before the read, so an oversized file is refused without being loaded; one exactly at
    // the limit passes.
    if (file.size() > kMaxXlsFileBytes) {
      refuse_list(path, tr_refusal(".xls workbook larger than {0} MiB", kMaxXlsFileBytes >> 20));
    }
    return file.read_at_most(static_cast<std::size_t>(file.size()));
  } catch (const std::system_error& error) {
    refuse_list(path, system_reason(error));
  }
}

}  // namespace

ListCells read_xls_cells(const std::string& path, const CellTest& elsewhere) {
  XlsScan scan;
  {
    // The file's bytes are freed when this block ends, so nothing in the scan may point into them.
    const std::string file = read_whole(path);
    try {
      scan = scan_xls(file, elsewhere);
    } catch (const SpreadsheetError& error) {
      refuse_list(path, error.what());
    }
  }
  // Comes before the worksheet test so that the refusal names the other document.
  if (!scan.other_document.empty()) {
    refuse_list(path, not_a_list_reason(scan.other_document));
  }
  // Index 0 is a valid sheet; a negative one means none was found.
  if (scan.first_worksheet < 0) refuse_list(path, tr_refusal("no worksheet"));

  ListCells list;
  list.kind = "xls";
  list.sheet_name = std::move(scan.sheet_name);
  list.hidden_sheets = std::move(scan.hidden_sheets);
  list.elsewhere = std::move(scan.elsewhere);
  list.cells = std::move(scan.column_a);
  return list;
}

}  // namespace offerscan
