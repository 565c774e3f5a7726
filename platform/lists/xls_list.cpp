#include "platform/lists/xls_list.h"

#include <freexl.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <system_error>

#include "platform/error.h"
#include "platform/lang/message.h"
#include "platform/lists/large_pages.h"
#include "platform/lists/number_text.h"
#include "platform/lists/xls_scan.h"
#include "platform/os/file_system.h"

namespace offerscan {
namespace {

[[noreturn]] void refuse(const std::string& path, const std::string& reason) {
  throw SpreadsheetError(path + ": " + reason);
}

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
      refuse(path, tr(".xls workbook larger than {0} MiB", kMaxXlsFileBytes >> 20));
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
    refuse(path, error.code() == std::errc::no_such_file_or_directory ? tr("no such file")
                 : error.code() == std::errc::is_a_directory          ? tr("is a folder")
                                                                      : error.code().message());
  }
}

class FreexlHandle {
 public:
  FreexlHandle(const std::string& path) {
    const int code = freexl_open(path.c_str(), &handle_);
    if (code != FREEXL_OK) {
      handle_ = nullptr;
      refuse(path, code == FREEXL_FILE_NOT_FOUND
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

ListCell cell_of(const FreeXL_CellValue& value, unsigned row) {
  ListCell cell{std::size_t{row} + 1, {}, ListCell::Issue::kNone};
  switch (value.type) {
    case FREEXL_CELL_INT:
      cell.text = std::to_string(value.value.int_value);
      break;
    case FREEXL_CELL_DOUBLE:
      if (auto text = double_text(value.value.double_value)) {
        cell.text = std::move(*text);
      } else {
        cell.issue = ListCell::Issue::kErrorValue;
      }
      break;
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
      if (value.value.text_value == nullptr) break;
      cell.text = value.value.text_value;
      if (cell.text.size() > kMaxCellTextBytes) {
        cell.text.clear();
        cell.issue = ListCell::Issue::kTooLong;
      }
      break;
    default:
      break;
  }
  return cell;
}

}  // namespace

ListCells read_xls_cells(const std::string& path) {
  XlsScan scan;
  {
    const WholeFile file = read_whole(path);
    try {
      scan = scan_xls(file.view());
    } catch (const SpreadsheetError& error) {
      refuse(path, error.what());
    }
  }
  if (!scan.other_document.empty()) {
    refuse(path, tr("is {0}, not a phone list; lists are read from .xlsx, .xls and .csv files",
                    scan.other_document));
  }
  if (scan.first_worksheet < 0) refuse(path, tr("no worksheet"));

  const FreexlHandle workbook(path);
  ListCells list{"xls", {}, {}, {}, {}};
  const auto index = static_cast<unsigned short>(scan.first_worksheet);
  const char* name = nullptr;
  if (freexl_get_worksheet_name(workbook.get(), index, &name) == FREEXL_OK && name) {
    list.sheet_name = name;
  }
  unsigned rows = 0;
  unsigned short columns = 0;
  if (freexl_select_active_worksheet(workbook.get(), index) != FREEXL_OK ||
      freexl_worksheet_dimensions(workbook.get(), &rows, &columns) != FREEXL_OK) {
    refuse(path, tr("damaged .xls workbook ({0})", tr("its first worksheet cannot be read")));
  }
  list.cells.reserve(std::min<std::size_t>(rows, kMaxListCells));
  hint_large_pages(list.cells.data(), list.cells.capacity() * sizeof(ListCell));
  auto next = scan.column_a.begin();
  const auto add = [&](ListCell cell) {
    if (cell.text.empty() && cell.issue == ListCell::Issue::kNone) return;
    if (list.cells.size() == kMaxListCells) {
      refuse(path, tr("more than {0} rows in the first column", kMaxListCells));
    }
    list.cells.push_back(std::move(cell));
  };
  for (unsigned row = 0; row < rows && columns > 0; ++row) {
    // Cells that freexl keeps beyond the declared rows are none; those the
    // scan read from column A (formulas, booleans, errors) stand in order.
    for (; next != scan.column_a.end() && next->first < row; ++next) add(next->second);
    if (next != scan.column_a.end() && next->first == row) {
      add((next++)->second);
      continue;
    }
    FreeXL_CellValue value{};
    if (freexl_get_cell_value(workbook.get(), row, 0, &value) != FREEXL_OK) continue;
    add(cell_of(value, row));
  }
  for (; next != scan.column_a.end(); ++next) add(next->second);
  return list;
}

}  // namespace offerscan
