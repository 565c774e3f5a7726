// Telling UTF-8 from GB18030 in a text list, fed in chunks of any size: a
// file is checked against both at once, byte by byte, so that neither a
// character cut between two chunks nor a guess from one byte decides.
#pragma once

#include <cstdint>
#include <string>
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
  bool is_utf8() const { return utf8_ok_ && utf8_carry_.empty(); }
  bool is_gb18030() const { return gb_ok_ && gb_carry_.empty(); }
  // Bytes fed so far; once neither reading is left, up to the byte that
  // ruled out the last one.
  std::uint64_t size() const { return size_; }
  // The 0-based offset of the first byte that broke the text as UTF-8.
  std::uint64_t utf8_fault() const { return utf8_fault_; }

 private:
  std::uint64_t size_ = 0;
  bool utf8_ok_ = true;
  bool gb_ok_ = true;
  // The bytes of a character cut by the end of the last chunk, in each reading.
  std::string utf8_carry_;
  std::string gb_carry_;
  std::uint64_t utf8_fault_ = 0;
  std::uint64_t gb_fault_ = 0;
};

}  // namespace offerscan
