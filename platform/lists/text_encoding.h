// Telling UTF-8 from GB18030 in a text list, fed in chunks of any size: a
// file is checked against both at once, byte by byte, so that neither a
// character cut between two chunks nor a guess from one byte decides.
#pragma once

#include <cstdint>
#include <string_view>

namespace offerscan {

class EncodingCheck {
 public:
  void feed(std::string_view bytes);
  // Whether what was fed so far, plus whatever completes a character cut at
  // its end, can be UTF-8 (well-formed: no overlongs, no surrogates) and
  // GB18030 (the byte shapes of its one-, two- and four-byte characters).
  bool may_be_utf8() const { return utf8_ok_; }
  bool may_be_gb18030() const { return gb_ok_; }
  // The same for a text that ends here: a character cut at the end fails.
  bool is_utf8() const { return utf8_ok_ && utf8_need_ == 0; }
  bool is_gb18030() const { return gb_ok_ && gb_state_ == 0; }
  // Bytes fed so far; once neither reading is left, up to the byte that
  // ruled out the last one.
  std::uint64_t size() const { return size_; }
  // The 0-based offset of the first byte that broke the text as UTF-8.
  std::uint64_t utf8_fault() const { return utf8_fault_; }

 private:
  // The next byte, at offset `at`.
  void step_utf8(unsigned char byte, std::uint64_t at);
  void step_gb18030(unsigned char byte, std::uint64_t at);

  std::uint64_t size_ = 0;
  bool utf8_ok_ = true;
  bool gb_ok_ = true;
  int utf8_need_ = 0;              // continuation bytes still due
  unsigned char utf8_low_ = 0x80;  // bounds of the next continuation byte
  unsigned char utf8_high_ = 0xBF;
  int gb_state_ = 0;  // 0: at a character; 1: after a lead; 2, 3: inside a four-byte one
  std::uint64_t utf8_fault_ = 0;
  std::uint64_t gb_fault_ = 0;
};

}  // namespace offerscan
