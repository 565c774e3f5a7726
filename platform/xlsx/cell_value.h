// One value of a spreadsheet row as the tool writes it: nothing (no cell is
// written), text, a number, or a boolean. Whole numbers keep all 64 bits so an
// identifier of 19 digits is written exactly as received.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace offerscan {

using CellValue = std::variant<std::monostate, std::string, double, std::int64_t, bool>;

// Excel's limit on the text of one cell: 32,767 characters, counted as Excel
// counts them, in UTF-16 units (a character beyond the Basic Multilingual
// Plane counts two). Excel refuses to open a file with a longer cell.
inline constexpr std::size_t kExcelCellUnits = 32767;

// Cuts `text` to at most kExcelCellUnits UTF-16 units, never inside a UTF-8
// sequence nor between the two halves of a surrogate pair. Returns true when
// it cut. A byte that is not valid UTF-8 counts as one unit.
bool cut_to_excel_limit(std::string& text);
// The length `text` is cut to, by the same count: its size when it fits.
std::size_t excel_limit_length(std::string_view text);

// The same for a text value; other values are never cut.
bool cut_to_excel_limit(CellValue& value);

}  // namespace offerscan
