// The XML of one appended worksheet row: texts as inline strings, numbers in
// their shortest round-trip form, booleans as 1/0, and no cell at all for an
// empty value. Element names take the prefix of the sheet's sheetData, so a
// row fits sheets written with a namespace prefix.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xlsx/cell_value.h"

namespace offerscan {

struct RowXml {
  std::string xml;
  std::vector<std::uint32_t> columns;  // 1-based columns that received a cell
};

// Throws SpreadsheetError naming the cell for a value that a spreadsheet
// cannot hold (a number that is not finite) or a row past the sheet's limits.
// A `style` other than 0 is the cellXfs index every cell of the row takes.
RowXml row_xml(std::string_view prefix, std::uint32_t row, const std::vector<CellValue>& values,
               std::uint32_t style = 0);

}  // namespace offerscan
