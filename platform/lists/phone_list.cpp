#include "platform/lists/phone_list.h"

#include <string_view>

#include "platform/lang/message.h"

namespace offerscan {
namespace {

bool holds_a_digit(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') return true;
    // Full-width digits ０ to ９: EF BC 90 to EF BC 99.
    if (i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xEF &&
        static_cast<unsigned char>(text[i + 1]) == 0xBC &&
        static_cast<unsigned char>(text[i + 2]) >= 0x90 &&
        static_cast<unsigned char>(text[i + 2]) <= 0x99) {
      return true;
    }
  }
  return false;
}

}  // namespace

PhoneList phone_list_of(ListCells cells) {
  PhoneList list;
  list.kind = std::move(cells.kind);
  list.sheet_name = std::move(cells.sheet_name);
  std::size_t first = 0;
  if (!cells.cells.empty()) {
    ListCell& top = cells.cells.front();
    if (top.row == 1 && top.issue == ListCell::Issue::kNone && !holds_a_digit(top.text)) {
      list.header = PhoneEntry{top.row, std::move(top.text)};
      first = 1;
    }
  }
  // Cells that give no number count only between numbers: blank rows and
  // stray cells after the last number are the sheet's margin, not a gap.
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
    list.numbers.push_back({cell.row, std::move(cell.text)});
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

std::vector<std::string> read_phone_list(const std::string& path) {
  ListCells list = read_list_cells(path);
  std::vector<std::string> phones;
  phones.reserve(list.cells.size());
  for (ListCell& cell : list.cells) {
    if (cell.issue == ListCell::Issue::kNone) phones.push_back(std::move(cell.text));
  }
  return phones;
}

std::string cell_name(const PhoneList& list, std::size_t row) {
  if (list.kind == "csv") return tr("record {0}", row);
  // A web page's table has rows but no column letters a user would see.
  if (list.kind == "html") return tr("table row {0}", row);
  return "A" + std::to_string(row);
}

}  // namespace offerscan
