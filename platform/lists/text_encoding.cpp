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

// Past the whole, well-formed UTF-8 characters from p on: stops at the end,
// at a character cut by the end, or at a byte that breaks the text, for
// the byte-by-byte check to take up.
const Byte* past_utf8(const Byte* p, const Byte* end) {
  for (;;) {
    p = past_ascii(p, end);
    if (p == end) return p;
    const Byte lead = p[0];
    const std::ptrdiff_t left = end - p;
    if (in(lead, 0xC2, 0xDF)) {
      if (left < 2 || !in(p[1], 0x80, 0xBF)) return p;
      p += 2;
    } else if (in(lead, 0xE0, 0xEF)) {
      const Byte low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
      const Byte high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
      if (left < 3 || !in(p[1], low, high) || !in(p[2], 0x80, 0xBF)) return p;
      p += 3;
    } else if (in(lead, 0xF0, 0xF4)) {
      const Byte low = lead == 0xF0 ? 0x90 : 0x80;
      const Byte high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing beyond U+10FFFF
      if (left < 4 || !in(p[1], low, high) || !in(p[2], 0x80, 0xBF) || !in(p[3], 0x80, 0xBF)) {
        return p;
      }
      p += 4;
    } else {
      return p;
    }
  }
}

// The same for GB18030's one-, two- and four-byte characters.
const Byte* past_gb18030(const Byte* p, const Byte* end) {
  for (;;) {
    p = past_ascii(p, end);
    if (p == end) return p;
    const std::ptrdiff_t left = end - p;
    if (!in(p[0], 0x81, 0xFE) || left < 2) return p;
    if (in(p[1], 0x40, 0x7E) || in(p[1], 0x80, 0xFE)) {
      p += 2;
    } else if (in(p[1], 0x30, 0x39) && left >= 4 && in(p[2], 0x81, 0xFE) && in(p[3], 0x30, 0x39)) {
      p += 4;
    } else {
      return p;
    }
  }
}

}  // namespace

void EncodingCheck::feed(std::string_view bytes) {
  if (!utf8_ok_ && !gb_ok_) return;
  // Each reading is checked over the whole chunk on its own: between its
  // characters, its whole characters are passed over at once.
  const auto* const begin = reinterpret_cast<const Byte*>(bytes.data());
  const Byte* const end = begin + bytes.size();
  for (const Byte* p = begin; utf8_ok_ && p < end;) {
    if (utf8_need_ == 0) p = past_utf8(p, end);
    if (p == end) break;
    step_utf8(*p, size_ + static_cast<std::uint64_t>(p - begin));
    ++p;
  }
  for (const Byte* p = begin; gb_ok_ && p < end;) {
    if (gb_state_ == 0) p = past_gb18030(p, end);
    if (p == end) break;
    step_gb18030(*p, size_ + static_cast<std::uint64_t>(p - begin));
    ++p;
  }
  // Bytes fed stop at the one that ruled out the last reading.
  size_ = !utf8_ok_ && !gb_ok_ ? std::max(utf8_fault_, gb_fault_) + 1 : size_ + bytes.size();
}

void EncodingCheck::step_utf8(unsigned char byte, std::uint64_t at) {
  const auto fault = [&] {
    utf8_ok_ = false;
    utf8_need_ = 0;
    utf8_fault_ = at;
  };
  if (utf8_need_ > 0) {
    if (byte < utf8_low_ || byte > utf8_high_) return fault();
    --utf8_need_;
    utf8_low_ = 0x80;
    utf8_high_ = 0xBF;
    return;
  }
  if (byte < 0x80) return;
  if (byte >= 0xC2 && byte <= 0xDF) {
    utf8_need_ = 1;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    utf8_need_ = 2;
    if (byte == 0xE0) utf8_low_ = 0xA0;   // no overlong forms
    if (byte == 0xED) utf8_high_ = 0x9F;  // no surrogates
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    utf8_need_ = 3;
    if (byte == 0xF0) utf8_low_ = 0x90;
    if (byte == 0xF4) utf8_high_ = 0x8F;  // nothing beyond U+10FFFF
  } else {
    fault();
  }
}

void EncodingCheck::step_gb18030(unsigned char byte, std::uint64_t at) {
  switch (gb_state_) {
    case 0:
      if (byte < 0x80) return;
      if (byte >= 0x81 && byte <= 0xFE) {
        gb_state_ = 1;
        return;
      }
      break;
    case 1:
      if ((byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFE)) {
        gb_state_ = 0;
        return;
      }
      if (byte >= 0x30 && byte <= 0x39) {
        gb_state_ = 2;
        return;
      }
      break;
    case 2:
      if (byte >= 0x81 && byte <= 0xFE) {
        gb_state_ = 3;
        return;
      }
      break;
    default:
      if (byte >= 0x30 && byte <= 0x39) {
        gb_state_ = 0;
        return;
      }
      break;
  }
  gb_ok_ = false;
  gb_state_ = 0;
  gb_fault_ = at;
}

}  // namespace offerscan
