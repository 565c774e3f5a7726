#include "platform/lists/xls_list.h"

#include <freexl.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <system_error>

#include "platform/error.h"
#include "platform/lang/message.h"
#include "platform/lists/cell_collector.h"
#include "platform/lists/large_pages.h"
#include "platform/lists/number_text.h"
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
      refuse_list(path, tr(".xls workbook larger than {0} MiB", kMaxXlsFileBytes >> 20));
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

class FreexlHandle {
 public:
  FreexlHandle(const std::string& path) {
    const int code = freexl_open(path.c_str(), &handle_);
    if (code != FREEXL_OK) {
      handle_ = nullptr;
      refuse_list(path, code == FREEXL_FILE_NOT_FOUND
                            ? tr("no such file")
                            : tr("damaged .xls workbook ({0})", tr("libfreexl error {0}", code)));
    }
  }
  ~FreexlHandle() {
    if (handle_) freexl_close(handle_);
  }
  FreexlHandle(const FreexlHandle&) = delete;
  FreexlHandle& operator=(const FreexlHandle&) = delete;
  const void* get() const { return handle_; }

 private:
  const void* handle_ = nullptr;
};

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
  if (scan.first_worksheet < 0) refuse_list(path, tr("no worksheet"));

  // freexl still opens the file: what it refuses stays refused. The cells
  // are the scan's, which reads what freexl drops or misreads (rich text,
  // the Excel 97 stream of a dual file, formats, hidden rows).
  const FreexlHandle workbook(path);
  const auto index = static_cast<unsigned short>(scan.first_worksheet);
  unsigned rows = 0;
  unsigned short columns = 0;
  if (freexl_select_active_worksheet(workbook.get(), index) != FREEXL_OK ||
      freexl_worksheet_dimensions(workbook.get(), &rows, &columns) != FREEXL_OK) {
    refuse_list(path, tr("damaged .xls workbook ({0})", tr("its first worksheet cannot be read")));
  }
  ListCells list;
  list.kind = "xls";
  list.sheet_name = std::move(scan.sheet_name);
  list.hidden_sheets = std::move(scan.hidden_sheets);
  list.elsewhere = std::move(scan.elsewhere);
  list.cells = std::move(scan.column_a);
  return list;
}

}  // namespace offerscan
