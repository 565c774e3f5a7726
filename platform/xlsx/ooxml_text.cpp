#include "platform/xlsx/ooxml_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>

namespace offerscan {
namespace {

// The code unit of a well-formed "_xHHHH_" at text[pos], or -1.
long escape_at(std::string_view text, std::size_t pos) noexcept {
  if (text.size() - pos < 7 || text[pos] != '_' || text[pos + 1] != 'x' || text[pos + 6] != '_') {
    return -1;
  }
  unsigned unit = 0;
  const char* digits = text.data() + pos + 2;
  const auto [end, error] = std::from_chars(digits, digits + 4, unit, 16);
  return error == std::errc() && end == digits + 4 ? static_cast<long>(unit) : -1;
}

void append_escape(std::string& out, std::uint32_t unit) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "_x%04X_", static_cast<unsigned>(unit & 0xFFFF));
  out += escape;
}

}  // namespace

std::string decode_ooxml_escapes(std::string_view text) {
  std::size_t pos = text.find("_x");
  if (pos == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  out.append(text.substr(0, pos));
  while (pos < text.size()) {
    const long unit = text[pos] == '_' ? escape_at(text, pos) : -1;
    if (unit < 0) {
      out.push_back(text[pos++]);
      continue;
    }
    // Characters beyond U+FFFF are written as two escapes in a row: "_xD83D__xDE00_" gives 0x10000
    // + (0x3D << 10) + 0x200 = U+1F600, and both escapes, 14 bytes, are consumed.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const long low = escape_at(text, pos + 7);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        append_utf8(out, 0x10000u + ((static_cast<std::uint32_t>(unit) - 0xD800u) << 10) +
                             (static_cast<std::uint32_t>(low) - 0xDC00u));
        pos += 14;
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {  // a lone surrogate stays as written
      out.append(text.substr(pos, 7));
    } else {
      // Decoded output is not scanned again: "_x005F_x000D_" yields "_", then "x000D_" is copied
      // as it is, leaving the literal text "_x000D_".
      append_utf8(out, static_cast<std::uint32_t>(unit));
    }
    pos += 7;
  }
  return out;
}

void append_ooxml_escapes(std::string& out, std::string_view text, bool markup) {
  // Fast path: most texts are plain ASCII without control characters, "_x" or markup.
  std::size_t first = 0;
  for (; first < text.size(); ++first) {
    const unsigned char c = static_cast<unsigned char>(text[first]);
    if (c < 0x20 || c >= 0x80 || c == '_' || (markup && (c == '&' || c == '<' || c == '>'))) break;
  }
  out.append(text.substr(0, first));
  if (first == text.size()) return;

  for (std::size_t pos = first; pos < text.size();) {
    const char c = text[pos];
    if (static_cast<unsigned char>(c) < 0x80) {
      if (c == '_' && escape_at(text, pos) >= 0) {
        out += "_x005F_";
      } else if (markup && (c == '&' || c == '<' || c == '>' || c == '\r')) {
        out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : "&#13;";
      } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
        append_escape(out, static_cast<unsigned char>(c));
      } else {
        out.push_back(c);
      }
      ++pos;
      continue;
    }
    const Utf8Char ch = utf8_at(text, pos);
    if (ch.length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
    } else if (ch.code_point == 0xFFFE || ch.code_point == 0xFFFF) {
      append_escape(out, ch.code_point);
    } else {
      out.append(text.substr(pos, ch.length));
    }
    pos += std::max<std::size_t>(ch.length, 1);
  }
}

}  // namespace offerscan
