#include "batch/phone_list.h"

#include <string_view>

#include "platform/lists/number_text.h"

#include "platform/lang/message.h"

namespace offerscan {

PhoneList phone_list_of(ListCells cells) {
  PhoneList list;
  list.kind = std::move(cells.kind);
  list.sheet_name = std::move(cells.sheet_name);
  list.hidden_sheets = std::move(cells.hidden_sheets);
  list.elsewhere = std::move(cells.elsewhere);
  list.unclosed_quotes = std::move(cells.unclosed_quotes);
  // Leading rows are skipped while they hold no run of five digits: a title,
  // a header (手机号码(11位) too), "sep=". A damaged number has such a run and
  // is taken by the cleaning rules instead, and so is a number typed in
  // short groups ("138 0013 8000"), which has no such run but is one.
  std::size_t first = 0;
  while (first < cells.cells.size() && cells.cells[first].issue == ListCell::Issue::kNone &&
         !holds_digit_run(cells.cells[first].text, 5) &&
         clean_phone_cell(cells.cells[first]).why != NotANumber::kNone) {
    list.skipped.push_back({cells.cells[first].row, std::move(cells.cells[first].text)});
    ++first;
  }
  const std::size_t last_skipped_row = first < cells.cells.size() ? cells.cells[first].row - 1
                                       : list.skipped.empty()     ? 0
                                                                  : list.skipped.back().row;
  list.blank_rows_skipped = last_skipped_row - list.skipped.size();
  // Cells that give no number count only between numbers: blank rows and
  // stray cells after the last number are the sheet's margin, not a gap.
  list.numbers.reserve(cells.cells.size() - first);
  std::vector<NoNumberCell> pending;
  std::size_t previous_row = 0;
  for (std::size_t i = first; i < cells.cells.size(); ++i) {
    ListCell& cell = cells.cells[i];
    if (previous_row != 0 && !list.numbers.empty()) {
      for (std::size_t row = previous_row + 1; row < cell.row; ++row) pending.push_back({row, {}});
    }
    previous_row = cell.row;
    if (cell.issue != ListCell::Issue::kNone) {
      pending.push_back({cell.row, cell.issue});
      continue;
    }
    list.without_number.insert(list.without_number.end(), pending.begin(), pending.end());
    pending.clear();
    CleanedCell cleaned = clean_phone_cell(cell);
    if (cleaned.why != NotANumber::kNone) {
      list.not_numbers.push_back(
          {cell.row, std::move(cell.text), cleaned.why, list.numbers.size()});
      continue;
    }
    list.numbers.push_back({cell.row, std::move(cleaned.number),
                            cleaned.changed ? std::move(cell.text) : std::string(), cell.hidden,
                            cleaned.mobile});
  }
  // A cell with an issue after the last number still needs the user's eye;
  // only the empty rows there are margin.
  for (const NoNumberCell& cell : pending) {
    if (cell.issue != ListCell::Issue::kNone) list.without_number.push_back(cell);
  }
  return list;
}

PhoneList load_phone_list(const std::string& path) {
  return phone_list_of(read_list_cells(path));
}

std::string cell_name(const PhoneList& list, std::size_t row) {
  if (list.kind == "csv") return tr("record {0}", row);
  // A web page's table has rows but no column letters a user would see.
  if (list.kind == "html") return tr("table row {0}", row);
  return "A" + std::to_string(row);
}

}  // namespace offerscan
