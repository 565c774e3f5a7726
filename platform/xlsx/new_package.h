// The parts of a new workbook with one empty worksheet: everything Excel,
// LibreOffice and WPS need to open it without offering a repair, and nothing
// more (one font, the two fills every styles part must start with, one cell
// format, no shared strings: rows are written with inline strings).
#pragma once

#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace offerscan {

inline constexpr const char* kNewSheetPart = "xl/worksheets/sheet1.xml";
inline constexpr const char* kNewSheetName = "Sheet1";

// (entry name, content) in the order they are written; `created` goes into
// the document properties.
std::vector<std::pair<std::string, std::string>> new_package_parts(std::time_t created);

}  // namespace offerscan
