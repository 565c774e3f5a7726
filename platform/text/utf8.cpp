/*
 * Decodes and checks UTF-8 with one strict decoder, utf8_at, on which the backward reader and the
 * validity check both rest. A length of 0 reports failure, so a caller that walks text must choose
 * its own step past a bad byte.
 */
#include "platform/text/utf8.h"

namespace offerscan {

Utf8Char utf8_at(std::string_view text, std::size_t pos) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return {lead, 1};
  std::size_t length;
  char32_t cp;
  char32_t min;
  // C0 and C1 could only begin overlong forms, and F5 and above would pass U+10FFFF, so they fail
  // with the stray continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1Fu, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0Fu, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07u, min = 0x10000;
  } else {
    return {};
  }
  if (text.size() - pos < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (next & 0x3Fu);
  }
  // E0 80 80 decodes to 0, below the three-byte minimum of 0x800; ED A0 80 gives the surrogate
  // 0xD800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {cp, length};
}

Utf8Char utf8_before(std::string_view text, std::size_t end) noexcept {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    --start;
  }
  const Utf8Char found = utf8_at(text, start);
  // A well-formed sequence that stops short of `end` leaves stray bytes.
  if (found.length != end - start) return {};
  return found;
}

bool is_valid_utf8(std::string_view text) noexcept {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const std::size_t length = utf8_at(text, pos).length;
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

}  // namespace offerscan
