// Reading the phone list: the cells of the first column of a workbook's first
// worksheet, in row order, as text.
#pragma once

#include <string>
#include <vector>

namespace offerscan {

// A text cell gives its text unchanged; a whole number its decimal digits with
// no exponent and no fraction; another number its shortest round-trip text.
// A row whose first cell is empty or missing gives no entry.
// Throws SpreadsheetError naming the file and the reason.
std::vector<std::string> read_phone_list(const std::string& path);

}  // namespace offerscan
