// The XML of one appended worksheet row: texts as inline strings, numbers in
// their shortest round-trip form, booleans as 1/0, and no cell at all for an
// empty value. Element names take the prefix of the sheet's sheetData, so a
// row fits sheets written with a namespace prefix. The XML is appended to the
// caller's buffer: a million rows of one save build no string of their own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/xlsx/cell_ref.h"
#include "platform/xlsx/cell_value.h"

namespace offerscan {

// Appends row `row` to `out` and its cells to `used`, each value a CellValue
// or a text (std::string_view, written as a text value would be). Throws
// SpreadsheetError naming the cell for a value that a spreadsheet cannot hold
// (a number that is not finite) or a row past the sheet's limits; then `out`
// and `used` are as they were. A `style` other than 0 is the cellXfs index
// every cell of the row takes.
template <class Value>
void append_row_xml(std::string& out, std::string_view prefix, std::uint32_t row,
                    std::span<const Value> values, UsedRange& used, std::uint32_t style = 0);

}  // namespace offerscan
