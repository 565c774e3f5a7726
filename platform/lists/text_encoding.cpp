#include "platform/lists/text_encoding.h"

#include <cstring>

namespace offerscan {

void EncodingCheck::feed(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Runs of ASCII, eight bytes at a time, change nothing.
    if (utf8_need_ == 0 && gb_state_ == 0) {
      std::uint64_t word = 0;
      while (i + 8 <= bytes.size()) {
        std::memcpy(&word, bytes.data() + i, 8);
        if ((word & 0x8080808080808080ull) != 0) break;
        i += 8;
        size_ += 8;
      }
      if (i == bytes.size()) return;
    }
    const auto byte = static_cast<unsigned char>(bytes[i++]);
    if (byte < 0x80 && utf8_need_ == 0 && gb_state_ == 0) {
      ++size_;
      continue;
    }
    if (utf8_ok_) step_utf8(byte);
    if (gb_ok_) step_gb18030(byte);
    ++size_;
    if (!utf8_ok_ && !gb_ok_) return;
  }
}

void EncodingCheck::step_utf8(unsigned char byte) {
  const auto fault = [&] {
    utf8_ok_ = false;
    utf8_need_ = 0;
    utf8_fault_ = size_;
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

void EncodingCheck::step_gb18030(unsigned char byte) {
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
}

}  // namespace offerscan
