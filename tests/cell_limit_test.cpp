// Excel's cell limit: 32,767 UTF-16 units, cut without splitting a character.

#include "platform/xlsx/cell_value.h"

#include <string>

#include <gtest/gtest.h>

namespace offerscan {
namespace {

std::string repeat(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(CellLimit, CutsToExcelsCountWithoutSplittingACharacter) {
  const std::string astral = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
  const struct {
    const char* name;
    std::string text;
    bool cut;
    std::string expected;
  } cases[] = {
      {"ASCII at the limit", repeat("a", 32767), false, repeat("a", 32767)},
      {"ASCII one over", repeat("a", 32768), true, repeat("a", 32767)},
      // 32,767 Chinese characters take 98,301 bytes but 32,767 units.
      {"Chinese at the limit", repeat("中", 32767), false, repeat("中", 32767)},
      {"Chinese over", repeat("中", 40000), true, repeat("中", 32767)},
      // 16,383 astral characters take 32,766 units; the next would make 32,768.
      {"astral characters count two", repeat(astral, 16384), true, repeat(astral, 16383)},
      {"astral after an odd start", "a" + repeat(astral, 16384), true, "a" + repeat(astral, 16383)},
      {"short text", "13800138000", false, "13800138000"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(cut_to_excel_limit(text), c.cut) << c.name;
    EXPECT_EQ(text, c.expected) << c.name;
  }
  CellValue number = 12.5;
  EXPECT_FALSE(cut_to_excel_limit(number));
  CellValue long_text = repeat("x", 40000);
  EXPECT_TRUE(cut_to_excel_limit(long_text));
  EXPECT_EQ(std::get<std::string>(long_text).size(), 32767u);
}

}  // namespace
}  // namespace offerscan
