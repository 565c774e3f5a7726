// A1-style cell references and the used range of a sheet, as the worksheet
// XML spells them (column letters A..XFD, rows 1..1048576).
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace offerscan {

inline constexpr std::uint32_t kMaxRows = 1048576;
inline constexpr std::uint32_t kMaxColumns = 16384;

std::string column_letters(std::uint32_t column);  // 1 -> "A", 27 -> "AA"

struct CellRef {
  std::uint32_t column = 0;  // 1-based
  std::uint32_t row = 0;     // 1-based
};

// Parses "B7"; nullopt for anything else, including "$B$7" and out-of-range.
std::optional<CellRef> parse_cell_ref(std::string_view text);

// The smallest rectangle holding every cell seen; empty until a cell is added.
class UsedRange {
 public:
  void add(std::uint32_t column, std::uint32_t row);
  // "A1" for an empty range, "B3" for one cell, "A1:L5" otherwise.
  std::string text() const;

 private:
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t min_col_ = kNone, max_col_ = 0, min_row_ = kNone, max_row_ = 0;
};

}  // namespace offerscan
