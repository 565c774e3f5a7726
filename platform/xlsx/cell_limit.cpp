/*
 * Cuts cell text to Excel's length limit by walking its UTF-8 and counting UTF-16 units, stopping
 * before the first character that would pass the limit.
 */
#include "platform/xlsx/cell_limit.h"

#include "platform/text/utf8.h"

namespace offerscan {

bool cut_to_excel_limit(std::string& text) {
  // Fewer bytes than units allowed: nothing to count.
  if (text.size() <= kExcelCellUnits) return false;
  std::size_t units = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char c = utf8_at(text, at);
    const std::size_t length = c.length == 0 ? 1 : c.length;
    // An invalid byte comes back as code point 0 and so counts one.
    const std::size_t width = c.code_point > 0xFFFF ? 2 : 1;
    if (units + width > kExcelCellUnits) {
      text.resize(at);
      return true;
    }
    units += width;
    at += length;
  }
  return false;
}

bool cut_to_excel_limit(CellValue& value) {
  if (auto* text = std::get_if<std::string>(&value)) return cut_to_excel_limit(*text);
  return false;
}

}  // namespace offerscan
