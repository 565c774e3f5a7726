// What every phone-list reader promises of the cells it gives, checked on
// every fuzz input that is read: rows strictly rising, a text exactly when
// there is no issue, texts in UTF-8.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "platform/lists/list_cells.h"
#include "platform/text/utf8.h"

namespace offerscan::fuzz {

inline void check_cells(const ListCells& list) {
  std::size_t previous = 0;
  for (const CellView cell : list.cells) {
    const bool has_text = !cell.text.empty();
    if (cell.row <= previous || has_text != (cell.issue == ListCell::Issue::kNone) ||
        !is_valid_utf8(cell.text)) {
      std::fprintf(stderr, "bad cell at row %zu (previous %zu)\n", cell.row, previous);
      std::abort();
    }
    previous = cell.row;
  }
}

}  // namespace offerscan::fuzz
