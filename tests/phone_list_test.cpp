#include "platform/lists/phone_list.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace offerscan
