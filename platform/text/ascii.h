// Case folding for names that the formats define in ASCII (charset names, XML
// declarations, zip part names), independent of the process locale.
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

}  // namespace offerscan
