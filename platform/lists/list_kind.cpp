#include "platform/lists/list_cells.h"
#include "platform/lists/xlsx_list.h"

namespace offerscan {

ListCells read_list_cells(const std::string& path) {
  return read_xlsx_cells(path);
}

}  // namespace offerscan
