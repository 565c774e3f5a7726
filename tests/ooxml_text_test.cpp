/*
 * Checks the _xHHHH_ escapes by which a workbook's XML carries characters that XML itself cannot,
 * in both directions, and the UTF-8 validation beside them. Tables of input and expected output
 * drive decoding, encoding and encoding with markup. A round trip then ties the two directions
 * together: what the encoder writes, the decoder must turn back into the same text.
 */
#include "platform/xlsx/ooxml_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace offerscan {
namespace {

struct DecodeCase {
  // std::string rather than a char pointer, so that a text may contain a NUL.
  std::string in;
  std::string out;
};

std::string encode_ooxml_escapes(std::string_view text) {
  std::string out;
  append_ooxml_escapes(out, text);
  return out;
}

// A surrogate pair joins into one character: D83D and DE00 give 0x10000 + 0x3D * 0x400 + 0x200 =
// 0x1F600. Decoded text is not scanned again, so "_x005F_x0041_" stops at "_x0041_".
TEST(OoxmlText, DecodesEscapes) {
  const DecodeCase cases[] = {
      {"", ""},
      {"13800138000", "13800138000"},
      {"a_x000D_b", "a\rb"},
      {"_x0001__x001F_", "\x01\x1F"},
      {"_x4e2d_", "中"},                       // lower-case hex
      {"_xD83D__xDE00_", "\xF0\x9F\x98\x80"},  // surrogate pair -> U+1F600
      {"_xD83D_x", "_xD83D_x"},                // lone high surrogate kept
      {"_xDE00_", "_xDE00_"},                  // lone low surrogate kept
      {"_xD83D__x0041_", "_xD83D_A"},          // high surrogate then a non-surrogate
      {"_x005F_x0041_", "_x0041_"},            // an escaped literal escape
      {"_x12G4_", "_x12G4_"},                  // malformed: not hex
      {"_x123_", "_x123_"},                    // malformed: too short
      {"_x1234", "_x1234"},                    // unterminated
      {"__x0041_", "_A"},
      {"x_x0009_y", "x\ty"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_ooxml_escapes(c.in), c.out) << c.in;
}

// Text that already looks like an escape has its first underscore escaped, or decoding would
// change it. Each byte that is not part of valid UTF-8 becomes one U+FFFD, so an encoded surrogate
// gives three.
TEST(OoxmlText, EncodesWhatXmlCannotCarry) {
  const DecodeCase cases[] = {
      {"", ""},
      {"plain 123", "plain 123"},
      {"tab\tlf\ncr\r", "tab\tlf\ncr\r"},
      {std::string("nul\0x", 5), "nul_x0000_x"},
      {"\x01\x1F", "_x0001__x001F_"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF", "_xFFFE__xFFFF_"},  // U+FFFE, U+FFFF
      {"_x0041_", "_x005F_x0041_"},
      {"_x004_", "_x004_"},  // not escape-shaped, left alone
      {"a_b_x", "a_b_x"},
      {"中文", "中文"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFFz", "a\xEF\xBF\xBDz"},                              // stray byte
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {"\xE4\xB8", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // truncated
  };
  for (const auto& c : cases) EXPECT_EQ(encode_ooxml_escapes(c.in), c.out) << c.in;
}

// With markup, a carriage return becomes &#13;, because an XML parser turns a bare one into a line
// feed.
TEST(OoxmlText, EscapesMarkupOfCellText) {
  const DecodeCase cases[] = {
      {"a&b<c>d\re", "a&amp;b&lt;c&gt;d&#13;e"},
      {"_x0041_&\x01", "_x005F_x0041_&amp;_x0001_"},
      {"中<\n\t", "中&lt;\n\t"},
  };
  for (const auto& c : cases) {
    // Starting with text shows that the function appends and does not overwrite.
    std::string out = "kept";
    append_ooxml_escapes(out, c.in, /*markup=*/true);
    EXPECT_EQ(out, "kept" + c.out) << c.in;
  }
}

TEST(OoxmlText, RoundTripsEveryEscapableText) {
  std::string all;
  // All of ASCII, NUL included. Invalid UTF-8 is left out, since its replacement by U+FFFD cannot
  // be undone.
  for (int c = 0; c < 0x80; ++c) all.push_back(static_cast<char>(c));
  const std::string texts[] = {all,         "_x0041_",         "_x005F_x0041_",
                               "__x0000__", "\xEF\xBF\xBF 中", "_xD83D_"};
  for (const auto& text : texts) {
    EXPECT_EQ(decode_ooxml_escapes(encode_ooxml_escapes(text)), text);
  }
}

TEST(OoxmlText, ValidatesUtf8) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("abc 中文 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF"));
  EXPECT_FALSE(is_valid_utf8("\x80"));
  EXPECT_FALSE(is_valid_utf8("\xC1\xBF"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xE0\x80\x80"));      // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xB0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // beyond U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xE4\xB8"));          // truncated
}

}  // namespace
}  // namespace offerscan
