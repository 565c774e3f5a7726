#include "platform/xlsx/cell_value.h"

#include "platform/text/utf8.h"

namespace offerscan {

std::size_t excel_limit_length(std::string_view text) {
  // Fewer bytes than units allowed: nothing to count.
  if (text.size() <= kExcelCellUnits) return text.size();
  std::size_t units = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char c = utf8_at(text, at);
    const std::size_t length = c.length == 0 ? 1 : c.length;
    const std::size_t width = c.code_point > 0xFFFF ? 2 : 1;
    if (units + width > kExcelCellUnits) return at;
    units += width;
    at += length;
  }
  return text.size();
}

bool cut_to_excel_limit(std::string& text) {
  const std::size_t length = excel_limit_length(text);
  if (length == text.size()) return false;
  text.resize(length);
  return true;
}

bool cut_to_excel_limit(CellValue& value) {
  if (auto* text = std::get_if<std::string>(&value)) return cut_to_excel_limit(*text);
  return false;
}

}  // namespace offerscan
