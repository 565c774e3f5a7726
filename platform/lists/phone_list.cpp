#include "platform/lists/phone_list.h"

#include "platform/lists/list_cells.h"

namespace offerscan {

std::vector<std::string> read_phone_list(const std::string& path) {
  ListCells list = read_list_cells(path);
  std::vector<std::string> phones;
  phones.reserve(list.cells.size());
  for (ListCell& cell : list.cells) {
    if (cell.issue == ListCell::Issue::kNone) phones.push_back(std::move(cell.text));
  }
  return phones;
}

}  // namespace offerscan
