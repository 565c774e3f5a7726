#include "batch/phone_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error.h"
#include "support/list_fixtures.h"

namespace offerscan {
namespace {

using testing::fixture;

// Each fixture was made by tests/fixtures/make_reader_fixtures.py; see there what it holds.
TEST(PhoneList, ReadsTheFirstColumnOfEveryFixture) {
  struct Case {
    const char* file;
    std::vector<std::string> phones;
  };
  const Case cases[] = {
      {"reader_libreoffice.xlsx",
       {"13800138000", "abc", "中文名字", "15912345678", "3.5", "-5", "张三 李四"}},
      // 12345678901234567890 reaches the file as the double 1.234567890123457e+19,
      // whose exact value it gives.
      {"reader_openpyxl.xlsx",
       {"13800138000", "中国移动", "1.5", "  spaced  ", "12345678901234569216", "-7", "13900139000",
        "last"}},
      {"reader_xlsxwriter.xlsx",
       {"13800138000", "13800138001", "移动用户", "0.1", "TRUE", "18600", "100000000000000000000",
        "tab\there", "15000000000"}},
      {"reader_rich.xlsx",
       {"13700137000", "1380013 8000", "line\r\nbreak", "literal _x0041_ and & <"}},
      {"reader_prefixed.xlsx",
       // The error value #N/A gives no number; the phone list reports its cell.
       {"13800138000", "inline 中", "139", "FALSE", "2024-05-06T07:08:09", "str\tvalue", "-5",
        "-0.00125", "42"}},
      {"reader_strict.xlsx", {"strict one", "13600136000", "strict 二"}},
      // Text named .xlsx: the kind comes from the bytes.
      {"bad_text.xlsx", {"13800138000", "13800138001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(read_phone_list(fixture(c.file)), c.phones);
  }
}

TEST(PhoneList, RefusesWhatItCannotRead) {
  struct Case {
    std::string path;
    std::string reason;
  };
  const std::string sheet = "xl/worksheets/sheet1.xml";
  const Case cases[] = {
      {fixture("no_such_file.xlsx"), "no such file"},
      {std::string(OFFERSCAN_FIXTURES_DIR), "is a folder"},
      {fixture("bad_not_zip.xlsx"), "not a zip archive"},
      {fixture("bad_no_workbook.xlsx"), "not an .xlsx workbook (no workbook part)"},
      {fixture("bad_missing_sheet.xlsx"), "missing part " + sheet + " (sheet \"S\")"},
      {fixture("bad_malformed.xlsx"),
       "damaged part " + sheet + " (line 1: Opening and ending tag mismatch: c line 1 and row)"},
      {fixture("bad_sst_index.xlsx"),
       "damaged part " + sheet + " (cell A1: shared string 2 out of range, 2 strings)"},
      {fixture("bad_not_number.xlsx"),
       "damaged part " + sheet + " (cell A1: \"12abc\" is not a number)"},
  };
  for (const Case& c : cases) {
    try {
      read_phone_list(c.path);
      ADD_FAILURE() << c.path << " was read";
    } catch (const SpreadsheetError& error) {
      EXPECT_EQ(std::string(error.what()), c.path + ": " + c.reason);
    }
  }
}

// The rules every kind of list follows, on the cells a reader gives.
TEST(PhoneListRules, LeadingRowsCellsThatGiveNoNumberAndCellsThatAreNone) {
  using Issue = ListCell::Issue;
  struct Case {
    const char* name;
    std::vector<ListCell> cells;
    std::vector<std::string> numbers;  // "row:number"
    std::vector<std::size_t> skipped;
    std::size_t blank_rows = 0;
    std::vector<NoNumberCell> without = {};
    std::vector<std::string> not_numbers = {};  // "row:before"
  };
  auto text = [](std::size_t row, const char* t) { return ListCell{row, t, Issue::kNone}; };
  auto issue = [](std::size_t row, Issue i) { return ListCell{row, "", i}; };
  const Case cases[] = {
      {"header in Chinese",
       {text(1, "手机号"), text(2, "13800138000"), text(3, "13900139000")},
       {"2:13800138000", "3:13900139000"},
       {1}},
      {"title, blank row, header with digits, then numbers",
       {text(1, "2024年5月营销名单"), text(3, "手机号码(11位)"), text(4, "138 0013 8000")},
       {"4:13800138000"},
       {1, 3},
       1},
      {"sep= line and a header",
       {text(1, "sep=,"), text(2, "phone"), text(3, "13800138000")},
       {"3:13800138000"},
       {1, 2}},
      {"a damaged leading number is not skipped",
       {text(1, "1.38001E+10"), text(2, "13800138000")},
       {"2:13800138000"},
       {},
       0,
       {},
       {"1:0"}},
      {"a formula in row 1 ends the leading rows",
       {issue(1, Issue::kFormulaWithoutValue), text(2, "13800138000")},
       {"2:13800138000"},
       {},
       0,
       {{1, Issue::kFormulaWithoutValue}}},
      {"cells that are not numbers keep their place in the walk",
       {text(1, "13800138000"), text(2, "1"), text(3, "13900139000"), text(4, "合计"),
        text(5, "TRUE")},
       {"1:13800138000", "3:13900139000"},
       {},
       0,
       {},
       {"2:1", "4:2", "5:2"}},
      {"gaps and issues between numbers",
       {text(1, "13800138000"), issue(3, Issue::kErrorValue), text(6, "13900139000"),
        issue(7, Issue::kTooLong), text(8, "13700137000")},
       {"1:13800138000", "6:13900139000", "8:13700137000"},
       {},
       0,
       {{2, Issue::kNone},
        {3, Issue::kErrorValue},
        {4, Issue::kNone},
        {5, Issue::kNone},
        {7, Issue::kTooLong}}},
      {"blank rows after the last number are margin, a formula there is not",
       {text(1, "13800138000"), issue(5, Issue::kFormulaWithoutValue)},
       {"1:13800138000"},
       {},
       0,
       {{5, Issue::kFormulaWithoutValue}}},
      {"a header alone", {text(1, "phone")}, {}, {1}},
      {"sequence numbers alone are all leading rows", {text(1, "1"), text(2, "2")}, {}, {1, 2}},
      {"nothing", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PhoneList list = phone_list_of(ListCells{"xlsx", "Sheet1", c.cells, {}, {}, {}});
    std::vector<std::string> numbers;
    for (const PhoneEntry& entry : list.numbers) {
      numbers.push_back(std::to_string(entry.row) + ":" + entry.text);
    }
    EXPECT_EQ(numbers, c.numbers);
    std::vector<std::size_t> skipped;
    for (const SkippedCell& cell : list.skipped) skipped.push_back(cell.row);
    EXPECT_EQ(skipped, c.skipped);
    EXPECT_EQ(list.blank_rows_skipped, c.blank_rows);
    ASSERT_EQ(list.without_number.size(), c.without.size());
    for (std::size_t i = 0; i < c.without.size(); ++i) {
      EXPECT_EQ(list.without_number[i].row, c.without[i].row);
      EXPECT_EQ(list.without_number[i].issue, c.without[i].issue);
    }
    std::vector<std::string> not_numbers;
    for (const NotANumberCell& cell : list.not_numbers) {
      not_numbers.push_back(std::to_string(cell.row) + ":" + std::to_string(cell.before));
    }
    EXPECT_EQ(not_numbers, c.not_numbers);
    EXPECT_EQ(list.sheet_name, "Sheet1");
  }
}

}  // namespace
}  // namespace offerscan
