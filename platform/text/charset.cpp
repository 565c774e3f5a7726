/*
 * Finds the charset parameter by walking the header value from semicolon to semicolon; the first
 * parameter of that name wins, even with an empty value.
 */
#include "platform/text/charset.h"

#include "platform/text/ascii.h"

namespace offerscan {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string charset_of(std::string_view content_type) {
  std::size_t semicolon = content_type.find(';');
  while (semicolon != std::string_view::npos) {
    // For text/html; charset="GBK" the semicolon is at 9, `param` becomes charset="GBK" and the
    // result is GBK.
    std::string_view rest = content_type.substr(semicolon + 1);
    std::size_t next = rest.find(';');
    std::string_view param = trim(rest.substr(0, next));
    std::size_t eq = param.find('=');
    if (eq != std::string_view::npos && ascii_lower(trim(param.substr(0, eq))) == "charset") {
      std::string_view value = trim(param.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      return std::string(trim(value));
    }
    // `next` counts from the start of `rest`; adding semicolon + 1 makes it a position in
    // content_type again.
    semicolon = next == std::string_view::npos ? next : semicolon + 1 + next;
  }
  return {};
}

}  // namespace offerscan
