/*
 * Follows a phone list from the file to what the user is told about it. Fixtures first check the
 * raw column a reader gives and the errors for unreadable files. Hand-made cells then go through
 * phone_list_of(), which sorts them into numbers, skipped leading rows, cells without a number and
 * cells that are no number, and decides whether column A is the wrong column. The last tests take
 * such lists on to the account lines, to row numbers beyond 32 bits and to the limit of a result
 * sheet.
 */
#include "batch/phone_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "batch/list_account.h"
#include "platform/error.h"
#include "platform/lists/list_readers.h"
#include "support/list_fixtures.h"
#include "support/scratch_dir.h"

namespace offerscan {
namespace {

using testing::fixture;

// Each fixture was made by tests/fixtures/make_reader_fixtures.py; see there what it holds.
TEST(PhoneList, ReadsTheFirstColumnOfEveryFixture) {
  // The expected texts are the cells as read, before any cleaning: "  spaced  " keeps its blanks
  // and "1380013 8000" is not joined.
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

// Each message is the path, a colon and the reason; for a damaged part the reason also names the
// part and the cell or line, so that a user can find the place.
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
      // Reached only if nothing was thrown. An exception of another type is not caught here and
      // fails the test as well.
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
    // Row and text together, so a number that is kept but given the wrong row fails too.
    std::vector<std::string> numbers;  // "row:number"
    std::vector<std::size_t> skipped;
    // The members from here on have defaults, so a case names only what it expects beyond numbers
    // and skipped rows.
    std::size_t blank_rows = 0;
    std::vector<NoNumberCell> without = {};
    // "before" is how many of the list's numbers come ahead of the cell. In the case with 1, 合计
    // and TRUE, row 2 follows one number and gives "2:1", while rows 4 and 5 follow two.
    std::vector<std::string> not_numbers = {};  // "row:before"
  };
  auto text = [](std::size_t row, const char* t) { return ListCell{row, t, Issue::kNone}; };
  // A cell with an issue has no text; only its row and the issue reach the rules.
  auto issue = [](std::size_t row, Issue i) { return ListCell{row, "", i}; };
  // A reader passes on no blank cells, so a blank row shows only as a jump in the row numbers.
  // With cells in rows 1, 3 and 4, row 2 is the one blank row counted, rows 1 and 3 are skipped as
  // leading text, and row 4 starts the numbers. Between numbers, missing rows are listed with
  // Issue::kNone; after the last number they are not.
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
      // A whole number is never a header: a 序号 column of 10,000 rows or more
      // once had rows 1-9,999 skipped and 10000 on sent as numbers.
      {"sequence numbers are cells that are not numbers, never leading rows",
       {text(1, "序号"), text(2, "1"), text(3, "2")},
       {},
       {1},
       0,
       {},
       {"2:0", "3:0"}},
      {"blank rows after the last number are margin, a total line after them too",
       {text(1, "13800138000"), text(2, "13900139000"), text(8, "合计")},
       {"1:13800138000", "2:13900139000"},
       {},
       0,
       {},
       {"8:2"}},
      {"nothing", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cells are handed over directly, as a reader would give them, so no file is involved. The
    // empty lists leave the column rule nothing to find elsewhere.
    const PhoneList list = phone_list_of(ListCells{"xlsx", "Sheet1", c.cells, {}, {}, {}});
    std::vector<std::string> numbers;
    for (const PhoneEntry entry : list.numbers) {
      numbers.push_back(std::to_string(entry.row) + ":" + std::string(entry.text));
    }
    EXPECT_EQ(numbers, c.numbers);
    std::vector<std::size_t> skipped;
    for (const SkippedCell& cell : list.skipped) skipped.push_back(cell.row);
    EXPECT_EQ(skipped, c.skipped);
    EXPECT_EQ(list.blank_rows_skipped, c.blank_rows);
    // The loop below indexes the list's own vector by the expected count, so a difference in size
    // has to stop the test first.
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

// The column rule, on the cells of column A and what the second look found
// elsewhere (the mobile numbers of other columns and sheets).
TEST(PhoneListRules, ColumnAIsRefusedOnlyWhenPlainlyNotPhoneNumbersWhileTheyAreElsewhere) {
  using Issue = ListCell::Issue;
  using Type = ListCell::Type;
  using Places = std::vector<ListCells::Elsewhere>;
  // Marked as a number cell, as a spreadsheet stores it; the text helper below leaves the type at
  // its default.
  auto number = [](std::size_t row, std::string t) {
    return ListCell{row, std::move(t), Issue::kNone, Type::kNumber};
  };
  auto text = [](std::size_t row, std::string t) { return ListCell{row, std::move(t)}; };
  // Builds a column of consecutive numbers. With a header they start in row 2: sequence(1, 3,
  // "序号") puts the header in A1 and 1, 2, 3 in A2 to A4. With nullptr they start in row 1.
  auto sequence = [&](std::uint64_t from, std::size_t count, const char* header) {
    std::vector<ListCell> cells;
    if (header) cells.push_back(text(1, header));
    for (std::size_t i = 0; i < count; ++i) {
      // The row comes from the cells made so far, which takes the header into account without a
      // separate offset.
      cells.push_back(number(cells.size() + 1, std::to_string(from + i)));
    }
    return cells;
  };
  struct Case {
    const char* name;
    std::vector<ListCell> cells;
    Places elsewhere;
    bool refused;
    // Whether the refusal rests on consecutive numbers rather than on codes of one length;
    // compared only for a column that is refused.
    bool sequence = false;
  };
  // As many mobile numbers as the long sequences have rows. Such a sequence crosses from 9999,
  // which the cleaning calls a sequence number, to 10000, which it accepts as a number, and has to
  // be recognised across that line.
  const Places column_b_12000 = {{"B", 12000}};
  // The bounds are tried from both sides. Three consecutive numbers are enough and two are not;
  // for 100 cells, 50 mobile numbers elsewhere are enough and 49 are not. The run from 1048575
  // reaches 1048577, past the 1,048,576 rows of a sheet, so it is no sequence, but it is still
  // refused as codes of one length. A header that names phones, a single mobile number or lengths
  // that differ keep the column accepted.
  const Case cases[] = {
      {"序号 1-12,000 beside 12,000 mobile numbers", sequence(1, 12000, "序号"), column_b_12000,
       true, true},
      {"a pandas index from 0, no header", sequence(0, 12000, nullptr), column_b_12000, true, true},
      {"three sequence numbers", sequence(1, 3, "序号"), {{"B", 3}}, true, true},
      {"two sequence numbers are too few to tell", sequence(1, 2, "序号"), {{"B", 2}}, false},
      {"the numbers elsewhere are fewer than half", sequence(1, 100, "序号"), {{"B", 49}}, false},
      {"half is enough, and the place with most is named",
       sequence(1, 100, nullptr),
       {{"B", 10}, {"明细", 50, true}},
       true,
       true},
      {"no mobile numbers elsewhere", sequence(1, 100, "序号"), {}, false},
      {"a gap ends the sequence",
       {number(1, "1"), number(2, "2"), number(3, "4")},
       {{"B", 3}},
       false},
      {"a run past the rows of a sheet is no sequence: 7-digit codes",
       sequence(1048575, 3, nullptr),
       {{"B", 3}},
       true,
       false},
      {"12-digit codes",
       {text(1, "工单编号"), number(2, "202405060001"), number(3, "202405060038")},
       {{"B", 2}},
       true},
      {"6-digit codes",
       {number(1, "110101"), number(2, "110102"), number(3, "440305")},
       {{"明细", 20, true}},
       true},
      {"codes of different lengths",
       {number(1, "110101"), number(2, "2024050600")},
       {{"B", 2}},
       false},
      {"fixed-line numbers", {number(1, "62345678"), number(2, "01062345678")}, {{"B", 2}}, false},
      {"fixed-line numbers of one length",
       {text(1, "01062345678"), text(2, "02162345678")},
       {{"B", 2}},
       false},
      {"service numbers of one length",
       {number(1, "10086"), number(2, "95588")},
       {{"B", 2}},
       false},
      {"a header that names phone numbers", sequence(1, 5, "服务号码"), {{"B", 5}}, false},
      {"a header that names mobile numbers", sequence(1, 5, "手机"), {{"B", 5}}, false},
      {"one mobile number among codes",
       {number(1, "110101"), number(2, "13800138000")},
       {{"B", 2}},
       false},
      {"a list of two mobile numbers",
       {number(1, "13800138000"), number(2, "13800138001")},
       {{"B", 2}},
       false},
      {"consecutive mobile numbers of one 号段",
       {number(1, "13800138000"), number(2, "13800138001"), number(3, "13800138002")},
       {{"B", 3}},
       false},
      {"names only: no number cells, the old refusal speaks",
       {text(1, "张伟"), text(2, "李娜")},
       {{"B", 2}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PhoneList list = phone_list_of(ListCells{"xlsx", "Sheet1", c.cells, {}, c.elsewhere, {}});
    // The lines below read the optional, so a wrong answer must end the test here and not lead to
    // reading an empty one.
    ASSERT_EQ(list.wrong_column.has_value(), c.refused);
    if (!c.refused) continue;
    EXPECT_EQ(list.wrong_column->sequence, c.sequence);
    // The refusal names the place that holds the most numbers: with 10 in B and 50 in 明细 it must
    // report 50, wherever that place stands in the list.
    std::size_t most = 0;
    for (const auto& place : c.elsewhere) most = std::max(most, place.count);
    EXPECT_EQ(list.wrong_column->numbers.count, most);
  }
}

// The line that names the repeated numbers, whether the list stands in
// order (counted as it is walked) or not (counted over sorted integers), and
// when its order breaks only after a run was counted.
TEST(PhoneListAccount, RepeatedNumbersAreCountedOnceEachInAnyOrder) {
  // The texts fill rows 1, 2 and so on, so the cell names in the expected line can be read off
  // their positions.
  struct Case {
    const char* name;
    std::vector<std::string> texts;  // rows 1, 2, ...
    std::string line;                // the repeats line, or "" for none
  };
  // The example named is the number whose second appearance comes first: in the second case
  // 13800000001 repeats in row 3 and 13900000009 only in row 4. In the third case the order breaks
  // in row 4, after the run in rows 1 and 2 was counted; the total must be 2, with that run
  // neither lost nor counted again. 12345 and 012345 are equal as integers but are different
  // numbers to dial.
  const Case cases[] = {
      {"in order, a run of three and one of two",
       {"13800000001", "13800000002", "13800000002", "13800000002", "13800000003", "13800000004",
        "13800000004"},
       "2 numbers appear more than once and are processed each time, such as 13800000002 (A2, "
       "A3, A4)"},
      {"out of order: the first second appearance, not the smallest number",
       {"13900000009", "13800000001", "13800000001", "13900000009"},
       "2 numbers appear more than once and are processed each time, such as 13800000001 (A2, "
       "A3)"},
      {"the order breaks after a run",
       {"13800000001", "13800000001", "13800000002", "13700000000", "13800000002"},
       "2 numbers appear more than once and are processed each time, such as 13800000001 (A1, "
       "A2)"},
      {"a leading zero makes another number", {"12345", "012345"}, ""},
      {"a leading zero, out of order",
       {"012345", "12345", "012345"},
       "1 number appears more than once and is processed each time, such as 012345 (A1, A3)"},
      {"beyond 12 digits",
       {"8613800138000", "13800000001", "8613800138000"},
       "1 number appears more than once and is processed each time, such as 8613800138000 (A1, "
       "A3)"},
      {"none", {"13800000001", "13800000003", "13800000002"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ListCell> cells;
    // The size is read before the cell is added, so the rows run from 1 without a gap.
    for (const std::string& text : c.texts) cells.push_back({cells.size() + 1, text});
    const PhoneList list = phone_list_of(ListCells{"xlsx", "Sheet1", cells, {}, {}, {}});
    // Every text has to come out as a number; if one were dropped, a missing repeat would have
    // another cause than the counting.
    ASSERT_EQ(list.numbers.size(), c.texts.size());
    std::string line;
    // The account has other lines too, so the one about repeats is picked by its wording; if there
    // is none, the string stays empty, as the cases without repeats expect.
    for (const std::string& said : list_account(list, "l.xlsx")) {
      if (said.find("more than once") != std::string::npos) line = said;
    }
    EXPECT_EQ(line, c.line);
  }
}

// A row past 32 bits (an OpenDocument sheet's repeated empty rows move the
// count on by up to 2^32 each) stays the row it is, in the cells and in the
// numbers; past the 40 bits a row is held in, the column is refused.
TEST(PhoneListRules, RowsPastThirtyTwoBitsAreKept) {
  // The least a flat OpenDocument file needs around its rows: the two namespaces, the body and one
  // table. The rows are put between head and tail.
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\">"
      "<office:body><office:spreadsheet><table:table table:name=\"S\">";
  const std::string tail =
      "</table:table></office:spreadsheet></office:body></office:document-content>";
  // One element that stands for 2^32 empty rows, so a few bytes move the row count past 32 bits
  // without a huge file.
  const std::string empty_rows = "<table:table-row table:number-rows-repeated=\"4294967296\"/>";
  const std::string number =
      "<table:table-row><table:table-cell office:value-type=\"float\" "
      "office:value=\"13800138000\"/></table:table-row>";
  const PhoneList list = phone_list_of(ods_cells_of(head + empty_rows + number + tail, "t.fods"));
  ASSERT_EQ(list.numbers.size(), 1u);
  // 2^32 empty rows and then the number: row 4294967297. Cut to 32 bits it would be row 1, a
  // believable but wrong cell.
  EXPECT_EQ(list.numbers[0].row, 4294967297u);
  EXPECT_EQ(list.numbers[0].text, "13800138000");
  // The name shown to the user has to carry the full row as well, not only the stored entry.
  EXPECT_EQ(cell_name(list, list.numbers[0].row), "A4294967297");

  std::string far;
  // 256 * 2^32 is 2^40, one more than the largest value 40 bits can hold, so the number that
  // follows has a row that cannot be stored.
  for (int i = 0; i < 256; ++i) far += empty_rows;  // row 2^40 + 1 after them
  try {
    // Here the reader itself refuses, before phone_list_of() could see a row that was cut short.
    ods_cells_of(head + far + number + tail, "far.fods");
    ADD_FAILURE() << "read";
  } catch (const SpreadsheetError& error) {
    EXPECT_EQ(std::string(error.what()), "far.fods: more than 1048576 rows in the first column");
  }
}

// Each entry becomes a row below a header, of the result or of the workbook
// of numbers without a row: a list with more entries than a sheet has rows
// below its header is refused before anything is created.
TEST(PhoneListRules, AListLongerThanAResultSheetHoldsIsRefused) {
  const testing::ScratchDir dir;
  // The last length that fits and the first that does not: a sheet has 1,048,576 rows, and the
  // header takes one of them.
  for (const std::size_t entries : {std::size_t{1'048'575}, std::size_t{1'048'576}}) {
    SCOPED_TRACE(entries);
    std::string text;
    // Eleven digits and a line feed for each entry; reserving them at once avoids repeated growth
    // of a text of about 12 MB.
    text.reserve(entries * 12);
    for (std::size_t i = 0; i < entries; ++i) {
      // From 13000000000 to at most 13001048575: each is an 11-digit mobile number and no two are
      // equal, so none is taken for a header or a cell that is not a number.
      text += std::to_string(13'000'000'000ULL + i);
      text += '\n';
    }
    const std::string path = dir.file("long.csv");
    // Opening the file again empties it, so the second round does not add to the first. The
    // temporary stream closes at the end of this statement, and the whole text is on disk before
    // it is loaded.
    std::ofstream(path, std::ios::binary) << text;
    const PhoneList list = load_phone_list(path);
    // Loading succeeds for both lengths; the limit belongs to refusal_of(), which looks at the
    // finished list.
    ASSERT_EQ(list.numbers.size(), entries);
    // An empty string means no refusal. Otherwise the message starts with the path, like the
    // errors of the readers.
    EXPECT_EQ(refusal_of(list, path),
              entries < 1'048'576
                  ? ""
                  : path + ": more than 1048575 numbers, more than a result sheet holds");
  }
}

}  // namespace
}  // namespace offerscan
