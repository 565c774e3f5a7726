#include "platform/xlsx/cell_ref.h"

#include <algorithm>

namespace offerscan {

std::string column_letters(std::uint32_t column) {
  std::string out;
  while (column > 0) {
    // There is no zero digit, hence the step down before each division: 28 becomes 27, giving 'B'
    // and leaving 1, which gives 'A', so "AB".
    --column;
    out.insert(out.begin(), static_cast<char>('A' + column % 26));
    column /= 26;
  }
  return out;
}

std::optional<CellRef> parse_cell_ref(std::string_view text) {
  std::size_t i = 0;
  std::uint64_t col = 0, row = 0;
  while (i < text.size() && text[i] >= 'A' && text[i] <= 'Z' && i < 3) {
    col = col * 26 + std::uint64_t(text[i] - 'A' + 1);
    ++i;
  }
  std::size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 8) {
    row = row * 10 + std::uint64_t(text[i] - '0');
    ++i;
    ++digits;
  }
  // The loops stop after 3 letters and 8 digits, which keeps the sums small; anything left over
  // fails here.
  if (i != text.size() || col == 0 || col > kMaxColumns || row == 0 || row > kMaxRows) {
    return std::nullopt;
  }
  return CellRef{std::uint32_t(col), std::uint32_t(row)};
}

void UsedRange::add(std::uint32_t column, std::uint32_t row) {
  min_col_ = std::min(min_col_, column);
  max_col_ = std::max(max_col_, column);
  min_row_ = std::min(min_row_, row);
  max_row_ = std::max(max_row_, row);
}

std::string UsedRange::text() const {
  if (max_row_ == 0) return "A1";
  std::string first = column_letters(min_col_) + std::to_string(min_row_);
  if (min_col_ == max_col_ && min_row_ == max_row_) return first;
  return first + ":" + column_letters(max_col_) + std::to_string(max_row_);
}

}  // namespace offerscan
