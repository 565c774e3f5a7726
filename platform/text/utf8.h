// Reading UTF-8 one character at a time. Only well-formed sequences count: an
// overlong form, a surrogate or anything beyond U+10FFFF is as invalid as a
// stray byte, so no caller can be fooled by a second spelling of a character.
// And writing one character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace offerscan {

struct Utf8Char {
  char32_t code_point = 0;
  std::size_t length = 0;  // in bytes; 0 when the bytes are not one character
};

// The character whose sequence starts at text[pos] (pos < text.size()).
Utf8Char utf8_at(std::string_view text, std::size_t pos) noexcept;

// The character whose sequence ends just before text[end] (0 < end <=
// text.size()), found by stepping back over continuation bytes.
Utf8Char utf8_before(std::string_view text, std::size_t end) noexcept;

// True when `text` is well-formed UTF-8 (no overlongs, no surrogates).
bool is_valid_utf8(std::string_view text) noexcept;

// Appends the UTF-8 sequence of `code_point` (at most U+10FFFF, not a
// surrogate) to `out`.
inline void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | code_point >> 6);
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | code_point >> 12);
    out += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code_point >> 18);
    out += static_cast<char>(0x80 | (code_point >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

}  // namespace offerscan
