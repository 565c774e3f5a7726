/*
 * Checks reading one UTF-8 character forwards or backwards from a byte offset, and that stripping
 * white space leaves malformed bytes alone.
 */
#include "platform/text/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "batch/run_text.h"

namespace offerscan {
namespace {

TEST(Utf8, ReadsEachWellFormedLength) {
  // The characters take 1, 2, 3 and 4 bytes, so they start at offsets 0, 1, 3 and 6, and the text
  // ends at 10.
  const std::string text = "a\u00e9\u4e2d\U0001F600";
  EXPECT_EQ(utf8_at(text, 0).code_point, U'a');
  EXPECT_EQ(utf8_at(text, 0).length, 1u);
  EXPECT_EQ(utf8_at(text, 1).code_point, U'\u00e9');
  EXPECT_EQ(utf8_at(text, 1).length, 2u);
  EXPECT_EQ(utf8_at(text, 3).code_point, U'\u4e2d');
  EXPECT_EQ(utf8_at(text, 3).length, 3u);
  EXPECT_EQ(utf8_at(text, 6).code_point, U'\U0001F600');
  EXPECT_EQ(utf8_at(text, 6).length, 4u);

  EXPECT_EQ(utf8_before(text, text.size()).code_point, U'\U0001F600');
  EXPECT_EQ(utf8_before(text, 6).code_point, U'\u4e2d');
  EXPECT_EQ(utf8_before(text, 3).code_point, U'\u00e9');
  EXPECT_EQ(utf8_before(text, 1).code_point, U'a');
}

TEST(Utf8, RefusesWhatIsNotOneCharacter) {
  // Length 0 means refusal. C0 A0 is an overlong space, ED A0 80 a surrogate, F4 90 80 80 lies
  // past U+10FFFF and E4 B8 stops a byte short.
  for (const std::string bad :
       {"\x80", "\xC0\xA0", "\xC1\xBF", "\xE0\x80\xA0", "\xED\xA0\x80", "\xF4\x90\x80\x80",
        "\xF5\x80\x80\x80", "\xE4\xB8", "\xE4\x41\x41"}) {
    EXPECT_EQ(utf8_at(bad, 0).length, 0u) << bad;
  }
  // A continuation byte after a whole character is no part of it.
  EXPECT_EQ(utf8_before("\xC3\xA9\x80", 3).length, 0u);
  EXPECT_EQ(utf8_before("\xE4\xB8", 2).length, 0u);
}

TEST(Utf8, OverlongWhiteSpaceIsNotStripped) {
  EXPECT_EQ(strip_white_space("\xC0\xA0x\xE0\x80\xA0"), "\xC0\xA0x\xE0\x80\xA0");
  EXPECT_EQ(strip_white_space("\xED\xA0\x80 x \xED\xB0\x80"), "\xED\xA0\x80 x \xED\xB0\x80");
}

}  // namespace
}  // namespace offerscan
