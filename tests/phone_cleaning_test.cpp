#include "batch/phone_cleaning.h"

#include <gtest/gtest.h>

#include <string>

namespace offerscan {
namespace {

using Type = ListCell::Type;

struct Case {
  const char* cell;
  Type type;
  const char* number;  // empty: not a number (a sequence number keeps its digits)
  NotANumber why;
  bool mobile;
};

// Numbers as people type them, and cells that cannot be one.
TEST(PhoneCleaning, CellsAsTypedGiveTheirNumberOrWhyNot) {
  const Case cases[] = {
      {"13800138000", Type::kText, "13800138000", NotANumber::kNone, true},
      // Blanks around, of every kind.
      {" 13800138000\t", Type::kText, "13800138000", NotANumber::kNone, true},
      {"\xC2\xA0"
       "13800138000\xE3\x80\x80",
       Type::kText, "13800138000", NotANumber::kNone, true},
      {"\t13800138000", Type::kText, "13800138000", NotANumber::kNone, true},
      // Full-width digits.
      {"１３８００１３８０００", Type::kText, "13800138000", NotANumber::kNone, true},
      // Blanks and dashes inside, when a mobile number results.
      {"138 0013 8000", Type::kText, "13800138000", NotANumber::kNone, true},
      {"138-0013-8000", Type::kText, "13800138000", NotANumber::kNone, true},
      {"138\xE3\x80\x80"
       "0013 8000",
       Type::kText, "13800138000", NotANumber::kNone, true},
      // Country codes before a mobile number.
      {"+8613800138000", Type::kText, "13800138000", NotANumber::kNone, true},
      {"+86 138 0013 8000", Type::kText, "13800138000", NotANumber::kNone, true},
      {"008613800138000", Type::kText, "13800138000", NotANumber::kNone, true},
      {"＋８６１３８００１３８０００", Type::kText, "13800138000", NotANumber::kNone, true},
      // Excel's text in a .csv, a fraction of zeros, an apostrophe.
      {"=\"13800138000\"", Type::kText, "13800138000", NotANumber::kNone, true},
      {"13800138000.0", Type::kText, "13800138000", NotANumber::kNone, true},
      {"13800138000.00", Type::kText, "13800138000", NotANumber::kNone, true},
      {"'13800138000", Type::kText, "13800138000", NotANumber::kNone, true},
      // Not mobile numbers, still sent as they stand.
      {"01012345678", Type::kText, "01012345678", NotANumber::kNone, false},
      {"10086", Type::kText, "10086", NotANumber::kNone, false},
      {"+86 10086", Type::kText, "", NotANumber::kText, false},
      // Blanks inside that would not give a mobile number stay: not a number.
      {"010 1234 5678", Type::kText, "", NotANumber::kText, false},
      {"2024-05-06", Type::kText, "", NotANumber::kDate, false},
      {"2024年5月6日", Type::kText, "", NotANumber::kDate, false},
      {"2024/05/06 07:08", Type::kText, "", NotANumber::kDate, false},
      {"1.38001E+10", Type::kText, "", NotANumber::kScientific, false},
      // As a program writes a double: the exact whole value. As Excel shows a
      // number (a signed exponent): whole only with every digit kept.
      {"1.38001e10", Type::kText, "13800100000", NotANumber::kNone, true},
      {"1.3800138001E10", Type::kText, "13800138001", NotANumber::kNone, true},
      {"1.3800138E10", Type::kText, "13800138000", NotANumber::kNone, true},
      {"1.3800138001E+10", Type::kText, "13800138001", NotANumber::kNone, true},
      {"1.38E+10", Type::kText, "", NotANumber::kScientific, false},
      {"1.3800138E+10", Type::kText, "", NotANumber::kScientific, false},
      {"1.38E+10", Type::kNumber, "", NotANumber::kScientific, false},
      {"1.38001E-5", Type::kText, "", NotANumber::kScientific, false},
      {"1.380013800012E10", Type::kText, "", NotANumber::kScientific, false},
      // Invisible format characters go like blanks: direction marks a chat
      // program leaves around a copied number, a BOM, soft hyphens inside.
      {"\u202D13800138000\u202C", Type::kText, "13800138000", NotANumber::kNone, true},
      {"\uFEFF13800138000", Type::kText, "13800138000", NotANumber::kNone, true},
      {"\u2066138 0013 8000\u2069", Type::kText, "13800138000", NotANumber::kNone, true},
      {"138\u00AD0013\u00AD8000", Type::kText, "13800138000", NotANumber::kNone, true},
      {"\u200E01012345678\u200F", Type::kText, "01012345678", NotANumber::kNone, false},
      {"\U000E0020"
       "13800138000",
       Type::kText, "13800138000", NotANumber::kNone, true},
      {"13800138000,13900139000", Type::kText, "", NotANumber::kSeveralNumbers, false},
      {"13800138000 / 13900139000", Type::kText, "", NotANumber::kSeveralNumbers, false},
      // A sequence number keeps its digits, for the column rule.
      {"1", Type::kText, "1", NotANumber::kSequenceNumber, false},
      {"9999", Type::kText, "9999", NotANumber::kSequenceNumber, false},
      {"3.5", Type::kText, "", NotANumber::kFraction, false},
      {"13800138000.5", Type::kText, "", NotANumber::kFraction, false},
      {"张伟 13800138000", Type::kText, "", NotANumber::kText, false},
      {"手机号", Type::kText, "", NotANumber::kText, false},
      {"=\"\"", Type::kText, "", NotANumber::kText, false},
      // What the file says the cell is decides before its text.
      {"13800138000", Type::kNumber, "13800138000", NotANumber::kNone, true},
      {"10000", Type::kNumber, "10000", NotANumber::kNone, false},
      {"9999", Type::kNumber, "9999", NotANumber::kSequenceNumber, false},
      {"1.5", Type::kNumber, "", NotANumber::kFraction, false},
      {"-13800138000", Type::kNumber, "", NotANumber::kText, false},
      {"2024-05-06", Type::kDate, "", NotANumber::kDate, false},
      {"45418", Type::kDate, "", NotANumber::kDate, false},
      {"TRUE", Type::kBoolean, "", NotANumber::kBoolean, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    ListCell cell;
    cell.text = c.cell;
    cell.type = c.type;
    const CleanedCell cleaned = clean_phone_cell(cell);
    EXPECT_EQ(cleaned.number, c.number);
    EXPECT_EQ(cleaned.why, c.why);
    EXPECT_EQ(cleaned.mobile, c.mobile);
    EXPECT_EQ(cleaned.changed, c.why == NotANumber::kNone && cleaned.number != c.cell);
  }
}

// The first rules, by which the records of runs before today's cleaning were
// made (their locks are completed by them): only U+200B of the invisible
// format characters was a blank, and scientific notation was never a number.
// What they read must never change, or such a lock no longer completes.
TEST(PhoneCleaning, TheFirstRulesReadWhatTheyReadThen) {
  const Case cases[] = {
      {"\u200b13800138000", Type::kText, "13800138000", NotANumber::kNone, true},
      {"\u200d13800138000", Type::kText, "", NotANumber::kText, false},
      {"13800138000\ufeff", Type::kText, "", NotANumber::kText, false},
      {"\u202a13800138000\u202c", Type::kText, "", NotANumber::kText, false},
      {"1.3800138E10", Type::kText, "", NotANumber::kScientific, false},
      {"1.3800138000E+10", Type::kText, "", NotANumber::kScientific, false},
      {"1.3800138E10", Type::kNumber, "", NotANumber::kScientific, false},
      {" 138 0013 8000 ", Type::kText, "13800138000", NotANumber::kNone, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    ListCell cell;
    cell.text = c.cell;
    cell.type = c.type;
    const CleanedCell cleaned = clean_phone_cell(cell, ListRules::kFirst);
    EXPECT_EQ(cleaned.number, c.number);
    EXPECT_EQ(cleaned.why, c.why);
    EXPECT_EQ(cleaned.mobile, c.mobile);
  }
}

// The shortcut the phone list takes for most cells gives what the cleaning
// gives: only a cell the cleaning returns unchanged as a mobile number passes.
TEST(PhoneCleaning, PlainMobileCellsAreWhatTheCleaningLeavesAsTheyStand) {
  const struct {
    ListCell cell;
    bool plain;
  } cases[] = {
      {{1, "13800138000"}, true},
      {{1, "13800138000", ListCell::Issue::kNone, Type::kNumber}, true},
      {{1, "13800138000", ListCell::Issue::kNone, Type::kDate}, false},
      {{1, "13800138000", ListCell::Issue::kNone, Type::kBoolean}, false},
      {{1, " 13800138000"}, false},
      {{1, "1380013800"}, false},
      {{1, "138001380001"}, false},
      {{1, "23800138000"}, false},
      {{1, "1380013800x"}, false},
      {{1, "１3800138000"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell.text);
    EXPECT_EQ(is_plain_mobile_cell(c.cell), c.plain);
    const CleanedCell cleaned = clean_phone_cell(c.cell);
    const bool left_as_it_stands = cleaned.why == NotANumber::kNone && !cleaned.changed &&
                                   cleaned.mobile && cleaned.number == c.cell.text;
    // Every plain cell is one the cleaning leaves; of these cases, only those.
    EXPECT_EQ(left_as_it_stands, c.plain);
  }
}

}  // namespace
}  // namespace offerscan
