/*
 * Sorts a pasted answer into a plain value, a value taken from a cookie line, or a refusal. A
 * leading header name is removed first, then the pairs are searched and the first one with the
 * wanted name decides. Only when none has it does the shape of the whole answer choose between
 * refusing and taking it as it stands.
 */
#include "batch/session_value.h"

#include <vector>

#include "platform/lang/message.h"

namespace offerscan {
namespace {

constexpr std::string_view kName = "JSESSIONID";
constexpr std::string_view kHeaderName = "cookie:";

std::string_view trimmed(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  const std::size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

bool starts_with_header_name(std::string_view text) {
  if (text.size() < kHeaderName.size()) return false;
  for (std::size_t i = 0; i < kHeaderName.size(); ++i) {
    char c = text[i];
    // Only the input is lowered, so kHeaderName must itself stay in lower case to match.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kHeaderName[i]) return false;
  }
  return true;
}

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
  if (starts_with_header_name(line)) {
    header = true;
    line = trimmed(line.substr(kHeaderName.size()));
  }
  std::size_t start = 0;
  while (start <= line.size()) {
    std::size_t end = line.find(';', start);
    if (end == std::string_view::npos) end = line.size();
    const std::string_view pair = line.substr(start, end - start);
    const std::size_t equals = pair.find('=');
    // Splitting at the first "=" only keeps padding in the value: "JSESSIONID=ab==" gives "ab==".
    if (equals != std::string_view::npos && trimmed(pair.substr(0, equals)) == kName) {
      const std::string_view value = trimmed(pair.substr(equals + 1));
      // An empty value refuses at once; a later pair of the same name is not tried.
      if (value.empty()) return {SessionAnswer::Form::kRefused, {}};
      return {SessionAnswer::Form::kCookieLine, std::string(value)};
    }
    start = end + 1;
  }
  // The header name alone is enough to refuse, so "Cookie: abc" is not taken as a plain value.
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
