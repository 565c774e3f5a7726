#include "platform/lists/cell_collector.h"

#include "platform/lang/message.h"
#include "platform/xlsx/cell_ref.h"

namespace offerscan {

// The base is built before the members, so the message reads both strings before they are moved
// from.
ListError::ListError(std::string path, std::string reason)
    : SpreadsheetError(tr("{0}: {1}", path, reason)),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

void refuse_list(const std::string& path, const std::string& reason) {
  throw ListError(path, reason);
}

std::string system_reason(const std::system_error& error) {
  if (error.code() == std::errc::no_such_file_or_directory) return tr_refusal("no such file");
  if (error.code() == std::errc::is_a_directory) return tr_refusal("is a folder");
  return error.code().message();
}

std::string not_a_list_reason(const std::string& what) {
  return tr_refusal(
      "is {0}, not a phone list; lists are read from .xlsx, .xls, .ods and .csv files, web pages "
      "(HTML tables) and Excel 2003 XML",
      what);
}

std::string too_many_cells_reason() {
  return tr_refusal("more than {0} rows in the first column", kMaxListCells);
}

void CellText::add(std::string_view chunk) {
  if (too_long || chunk.size() > kMaxCellTextBytes - text.size()) {
    too_long = true;
    return;
  }
  text.append(chunk);
}

std::vector<ListCells::Elsewhere> column_places(const std::vector<std::size_t>& counts) {
  std::vector<ListCells::Elsewhere> places;
  for (std::size_t c = 1; c < counts.size(); ++c) {
    if (counts[c] > 0)
      places.push_back({column_letters(static_cast<std::uint32_t>(c + 1)), counts[c]});
  }
  return places;
}

bool add_cell(CellColumn& cells, const CellView& cell) {
  if (cells.size() >= kMaxListCells || cell.row > CellColumn::kMaxRow) return false;
  cells.push_back(cell);
  return true;
}

}  // namespace offerscan
