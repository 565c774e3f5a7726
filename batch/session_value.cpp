#include "batch/session_value.h"

#include "platform/lang/message.h"
#include "platform/text/ascii.h"

namespace offerscan {
namespace {

constexpr std::string_view kName = "JSESSIONID";
constexpr std::string_view kHeaderName = "cookie:";

// An "=" followed by anything but another "=": a pair, not padding.
bool has_pair_shape(std::string_view text) {
  // In "abc==" the first "=" precedes another and the second ends the text, so it is no pair;
  // "a=b" is one.
  for (std::size_t at = text.find('='); at != std::string_view::npos; at = text.find('=', at + 1)) {
    if (at + 1 < text.size() && text[at + 1] != '=') return true;
  }
  return false;
}

}  // namespace

SessionAnswer session_value_of(std::string_view answer) {
  bool header = false;
  std::string_view line = answer;
  if (ascii_lower(line.substr(0, kHeaderName.size())) == kHeaderName) {
    header = true;
    line = trim_blanks(line.substr(kHeaderName.size()));
  }
  std::size_t start = 0;
  while (start <= line.size()) {
    std::size_t end = line.find(';', start);
    if (end == std::string_view::npos) end = line.size();
    const std::string_view pair = line.substr(start, end - start);
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && trim_blanks(pair.substr(0, equals)) == kName) {
      const std::string_view value = trim_blanks(pair.substr(equals + 1));
      if (value.empty()) return {SessionAnswer::Form::kRefused, {}};
      return {SessionAnswer::Form::kCookieLine, std::string(value)};
    }
    start = end + 1;
  }
  if (header || has_pair_shape(answer)) return {SessionAnswer::Form::kRefused, {}};
  return {SessionAnswer::Form::kPlain, std::string(answer)};
}

std::string taken_from_cookie_line_text() {
  return tr("The session value was taken out of the cookie line pasted (the value of JSESSIONID).");
}

std::string refused_session_text() {
  return tr(
      "the answer is a cookie line without a JSESSIONID value; copy the value of JSESSIONID "
      "alone, or a whole Cookie line that holds JSESSIONID=");
}

}  // namespace offerscan
