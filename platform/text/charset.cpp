#include "platform/text/charset.h"

#include "platform/text/ascii.h"

namespace offerscan {

std::string charset_of(std::string_view content_type) {
  // Each turn drops what is before the next parameter.
  for (std::size_t semicolon = content_type.find(';'); semicolon != std::string_view::npos;
       semicolon = content_type.find(';')) {
    content_type.remove_prefix(semicolon + 1);
    const std::string_view param = trim_blanks(content_type.substr(0, content_type.find(';')));
    std::size_t eq = param.find('=');
    if (eq != std::string_view::npos &&
        ascii_lower(trim_blanks(param.substr(0, eq))) == "charset") {
      std::string_view value = trim_blanks(param.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      return std::string(trim_blanks(value));
    }
  }
  return {};
}

std::optional<std::string> decode_to_utf8(std::string_view body, std::string_view charset) {
  std::string name = ascii_lower(charset);
  if (name.empty() || name == "utf-8" || name == "utf8") {
    if (!is_valid_utf8(body)) return std::nullopt;
    return std::string(body);
  }
  if (name == "gbk" || name == "gb2312" || name == "x-gbk") name = "gb18030";
  return decode_by_system(body, name);
}

}  // namespace offerscan
