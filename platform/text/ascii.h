// Case folding and trimming for names and values that the formats define in
// ASCII (charset names, XML declarations, zip part names, header parameters),
// independent of the process locale.
#pragma once

#include <string>
#include <string_view>

namespace offerscan {

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// `text` without the blanks and tabs around it.
inline std::string_view trim_blanks(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

}  // namespace offerscan
