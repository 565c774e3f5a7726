// Reading a result workbook back the way a user's spreadsheet program would:
// the rows of its active sheet through openpyxl (/usr/bin/python3), as JSON
// values (text, integer, float, boolean, null for an empty cell).
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace offerscan::testing {

using ResultRow = std::vector<nlohmann::json>;

// Every row of the active sheet, trailing empty cells dropped. Fails the
// calling test (and returns nothing) when the file cannot be read.
std::vector<ResultRow> result_rows(const std::string& path);

}  // namespace offerscan::testing
