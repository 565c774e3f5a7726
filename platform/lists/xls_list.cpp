#include "platform/lists/xls_list.h"

#include <memory>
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
struct WholeFile {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
  std::string_view view() const { return {bytes.get(), size}; }
};

WholeFile read_whole(const std::string& path) {
  try {
    InputFile file(path);
    if (file.size() > kMaxXlsFileBytes) {
      refuse_list(path, tr_refusal(".xls workbook larger than {0} MiB", kMaxXlsFileBytes >> 20));
    }
    WholeFile whole;
    // Not cleared first: every byte kept is read.
    whole.bytes = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(file.size()));
    const auto capacity = static_cast<std::size_t>(file.size());
    while (whole.size < capacity) {
      const std::size_t got = file.read(whole.bytes.get() + whole.size, capacity - whole.size);
      if (got == 0) break;
      whole.size += got;
    }
    return whole;
  } catch (const std::system_error& error) {
    refuse_list(path, system_reason(error));
  }
}

}  // namespace

ListCells read_xls_cells(const std::string& path, const CellTest& elsewhere) {
  XlsScan scan;
  {
    const WholeFile file = read_whole(path);
    try {
      scan = scan_xls(file.view(), elsewhere);
    } catch (const SpreadsheetError& error) {
      refuse_list(path, error.what());
    }
  }
  if (!scan.other_document.empty()) {
    refuse_list(path, not_a_list_reason(scan.other_document));
  }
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
