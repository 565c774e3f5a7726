#include "platform/lists/phone_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace offerscan {
namespace {

std::string fixture(const std::string& name) {
  return std::string(OFFERSCAN_FIXTURES_DIR) + "/" + name;
}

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
      {fixture("bad_malformed.xlsx"), "damaged part " + sheet + " (line 1: mismatched tag)"},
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
TEST(PhoneListRules, HeaderAndCellsThatGiveNoNumber) {
  using Issue = ListCell::Issue;
  struct Case {
    const char* name;
    std::vector<ListCell> cells;
    std::vector<std::size_t> number_rows;
    std::optional<std::string> header;
    std::vector<NoNumberCell> without;
  };
  auto text = [](std::size_t row, const char* t) { return ListCell{row, t, Issue::kNone}; };
  auto issue = [](std::size_t row, Issue i) { return ListCell{row, "", i}; };
  const Case cases[] = {
      {"header in Chinese",
       {text(1, "手机号"), text(2, "138"), text(3, "139")},
       {2, 3},
       "手机号",
       {}},
      {"header in English", {text(1, "Phone No."), text(2, "138")}, {2}, "Phone No.", {}},
      {"a digit makes a number", {text(1, "手机号1"), text(2, "138")}, {1, 2}, std::nullopt, {}},
      {"a full-width digit too", {text(1, "１３８"), text(2, "138")}, {1, 2}, std::nullopt, {}},
      {"only row 1 can be a header", {text(2, "号码"), text(3, "138")}, {2, 3}, std::nullopt, {}},
      {"a formula in row 1 is no header",
       {issue(1, Issue::kFormulaWithoutValue), text(2, "138")},
       {2},
       std::nullopt,
       {{1, Issue::kFormulaWithoutValue}}},
      {"gaps and issues between numbers",
       {text(1, "138"), issue(3, Issue::kErrorValue), text(6, "139"), issue(7, Issue::kTooLong),
        text(8, "137")},
       {1, 6, 8},
       std::nullopt,
       {{2, Issue::kNone},
        {3, Issue::kErrorValue},
        {4, Issue::kNone},
        {5, Issue::kNone},
        {7, Issue::kTooLong}}},
      {"blank rows after the last number are margin, a formula there is not",
       {text(1, "138"), issue(5, Issue::kFormulaWithoutValue)},
       {1},
       std::nullopt,
       {{5, Issue::kFormulaWithoutValue}}},
      {"a header alone", {text(1, "phone")}, {}, "phone", {}},
      {"nothing", {}, {}, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    const PhoneList list = phone_list_of(ListCells{"xlsx", "Sheet1", c.cells, {}, {}});
    std::vector<std::size_t> rows;
    for (const PhoneEntry& entry : list.numbers) rows.push_back(entry.row);
    EXPECT_EQ(rows, c.number_rows) << c.name;
    EXPECT_EQ(list.header ? std::optional<std::string>(list.header->text) : std::nullopt, c.header)
        << c.name;
    ASSERT_EQ(list.without_number.size(), c.without.size()) << c.name;
    for (std::size_t i = 0; i < c.without.size(); ++i) {
      EXPECT_EQ(list.without_number[i].row, c.without[i].row) << c.name;
      EXPECT_EQ(list.without_number[i].issue, c.without[i].issue) << c.name;
    }
    EXPECT_EQ(list.sheet_name, "Sheet1");
  }
}

}  // namespace
}  // namespace offerscan
