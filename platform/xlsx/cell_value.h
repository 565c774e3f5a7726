// One value of a spreadsheet row as the tool writes it: nothing (no cell is
// written), text, a number, or a boolean. Whole numbers keep all 64 bits so an
// identifier of 19 digits is written exactly as received.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace offerscan {

using CellValue = std::variant<std::monostate, std::string, double, std::int64_t, bool>;

}  // namespace offerscan
