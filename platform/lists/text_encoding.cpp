#include "platform/lists/text_encoding.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace offerscan {

namespace {

using Byte = unsigned char;

bool in(Byte byte, Byte low, Byte high) {
  return byte >= low && byte <= high;
}

// Past a run of ASCII, eight bytes at a time.
const Byte* past_ascii(const Byte* p, const Byte* end) {
  std::uint64_t word = 0;
  while (end - p >= 8) {
    std::memcpy(&word, p, 8);
    const std::uint64_t high = word & 0x8080808080808080ull;
    if (high != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        return p + std::countr_zero(high) / 8;
      }
      break;
    }
    p += 8;
  }
  while (p < end && *p < 0x80) ++p;
  return p;
}

// The length of the character beyond ASCII that begins at p, of which `left`
// bytes are there: 0 when they end before it does, -k-1 when its byte k
// breaks it. Inlined into the check's loop: a call per character costs a
// tenth of a .csv read.
[[gnu::always_inline]] inline int utf8_length(const Byte* p, std::ptrdiff_t left) {
  int length = 0;
  Byte low = 0x80;  // bounds of the next continuation byte
  Byte high = 0xBF;
  if (in(p[0], 0xC2, 0xDF)) {
    length = 2;
  } else if (in(p[0], 0xE0, 0xEF)) {
    length = 3;
    if (p[0] == 0xE0) low = 0xA0;   // no overlong forms
    if (p[0] == 0xED) high = 0x9F;  // no surrogates
  } else if (in(p[0], 0xF0, 0xF4)) {
    length = 4;
    if (p[0] == 0xF0) low = 0x90;
    if (p[0] == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return -1;
  }
  for (int k = 1; k < length; ++k) {
    if (k == left) return 0;
    if (!in(p[k], low, high)) return -k - 1;
    low = 0x80;
    high = 0xBF;
  }
  return length;
}

// The same for GB18030's two- and four-byte characters.
[[gnu::always_inline]] inline int gb18030_length(const Byte* p, std::ptrdiff_t left) {
  if (!in(p[0], 0x81, 0xFE)) return -1;
  if (left < 2) return 0;
  if (in(p[1], 0x40, 0x7E) || in(p[1], 0x80, 0xFE)) return 2;
  if (!in(p[1], 0x30, 0x39)) return -2;
  if (left < 3) return 0;
  if (!in(p[2], 0x81, 0xFE)) return -3;
  if (left < 4) return 0;
  return in(p[3], 0x30, 0x39) ? 4 : -4;
}

// Checks `bytes`, which stand at offset `at` of the text, as one reading whose
// character cut by the end of the chunk before is `carry`: false, `fault`
// the offset of the byte that breaks it, when they are not that reading.
template <int (*length_of)(const Byte*, std::ptrdiff_t)>
bool check(std::string_view bytes, std::uint64_t at, std::string& carry, std::uint64_t& fault) {
  const auto* const begin = reinterpret_cast<const Byte*>(bytes.data());
  const Byte* const end = begin + bytes.size();
  const Byte* p = begin;
  if (!carry.empty()) {
    const std::size_t had = carry.size();
    carry.append(bytes.substr(0, 4 - had));
    const int length = length_of(reinterpret_cast<const Byte*>(carry.data()),
                                 static_cast<std::ptrdiff_t>(carry.size()));
    if (length < 0) fault = at - had + static_cast<std::uint64_t>(-length - 1);
    if (length <= 0) return length == 0;  // still cut: every byte fed is in the carry
    p += static_cast<std::size_t>(length) - had;
    carry.clear();
  }
  for (;;) {
    p = past_ascii(p, end);
    if (p == end) return true;
    const int length = length_of(p, end - p);
    if (length < 0) {
      fault = at + static_cast<std::uint64_t>(p - begin) + static_cast<std::uint64_t>(-length - 1);
      return false;
    }
    if (length == 0) {
      carry.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
      return true;
    }
    p += length;
  }
}

}  // namespace

void EncodingCheck::feed(std::string_view bytes) {
  utf8_ok_ = utf8_ok_ && check<utf8_length>(bytes, size_, utf8_carry_, utf8_fault_);
  gb_ok_ = gb_ok_ && check<gb18030_length>(bytes, size_, gb_carry_, gb_fault_);
  // Bytes fed stop at the one that ruled out the last reading.
  size_ = !utf8_ok_ && !gb_ok_ ? std::max(utf8_fault_, gb_fault_) + 1 : size_ + bytes.size();
}

}  // namespace offerscan
