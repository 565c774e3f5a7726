// The parts of a new workbook with one empty worksheet: everything Excel,
// LibreOffice and WPS need to open it without offering a repair, and nothing
// more (a regular and a bold font, the two fills every styles part must start
// with, a plain cell format and a bold one for header cells, no shared
// strings: rows are written with inline strings).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/xlsx/workbook.h"

namespace offerscan {

inline constexpr const char* kNewSheetPart = "xl/worksheets/sheet1.xml";
inline constexpr const char* kNewSheetName = "Sheet1";

// The cellXfs index of a header cell: bold, otherwise plain.
inline constexpr std::uint32_t kHeaderCellStyle = 1;

// (entry name, content) in the order they are written; `created` goes into
// the document properties. With a `header`, the sheet opens laid out for it:
// row 1 frozen in view (the rows below scroll under it) and each column at
// its width.
std::vector<std::pair<std::string, std::string>> new_package_parts(
    std::time_t created, const std::vector<HeaderColumn>* header = nullptr);

}  // namespace offerscan
