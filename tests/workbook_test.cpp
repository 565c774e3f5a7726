/*
 * Appends rows to new and loaded workbooks, saves them and reads the files back with openpyxl,
 * LibreOffice and read_phone_list, using XlsxPackage where the stored parts matter. Input comes
 * from copied fixtures or from a package built around one piece of sheet XML. The failure tests
 * check that a refused save leaves the folder as it was. For full and read-only disks the binary
 * starts itself again with an environment variable set; a static initializer at the end sees the
 * variable and runs save_into_mode in place of the tests.
 */
#include "platform/xlsx/workbook.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/error.h"
#include "platform/lists/list_cells.h"
#include "platform/xlsx/xlsx_package.h"
#include "support/scratch_dir.h"
#include "support/spreadsheet_readback.h"

namespace offerscan {
namespace {

namespace fs = std::filesystem;
using testing::CellRows;
using testing::read_with_libreoffice;
using testing::read_with_openpyxl;
using testing::ScratchDir;
using Row = std::vector<CellValue>;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string and no error, so a workbook that vanished shows up as a difference in the comparisons.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string fixture(const std::string& name) {
  return std::string(OFFERSCAN_FIXTURES_DIR) + "/" + name;
}

// The tests save over the file they load, so they work on a copy and the fixture stays as it is.
// copy_file throws if the name is already taken, so a fixture can be copied only once into the
// same folder.
std::string copy_fixture(const ScratchDir& dir, const std::string& name) {
  std::string to = dir.file(name);
  fs::copy_file(fixture(name), to);
  return to;
}

// The dimension the active sheet part declares, "" when it has none.
std::string dimension_of(const std::string& path) {
  XlsxPackage package = XlsxPackage::open(path);
  // active_tab is an index into sheets(), and the entry there names the part that holds the
  // sheet's XML.
  std::string xml = package.read_entry(package.sheets()[package.active_tab()].part);
  // Matches "<dimension ref=" with or without a prefix.
  std::size_t at = xml.find("dimension ref=\"");
  if (at == std::string::npos) return "";
  at += std::strlen("dimension ref=\"");
  // Takes what stands between the quotes: from ref="A1:L8" it returns A1:L8. The search text
  // requires ref to be the first attribute, after a single space.
  return xml.substr(at, xml.find('"', at) - at);
}

// A directory is listed in no defined order, so the names are sorted to make two listings
// comparable. Only names are compared; contents need file_bytes.
std::vector<std::string> leftover_names(const ScratchDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A package written by hand around one worksheet part, for sheet shapes that
// no fixture program writes.
std::string make_package(const std::string& path, const std::string& sheet_xml) {
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  // A reader follows these parts in a chain: the root relationships lead to the workbook, rId1
  // there to the worksheet. There is no styles or shared strings part, so the appended rows must
  // do without both.
  std::vector<std::pair<std::string, std::string>> parts = {
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" "
       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
       "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
       "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/"
       "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>"},
      {"_rels/.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"" +
           rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml",
       "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
       "xmlns:r=\"" +
           rel + "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"" +
           rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml", sheet_xml},
  };
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  EXPECT_NE(za, nullptr);
  // libzip does not copy a buffer source; it reads the bytes when the archive is closed. The texts
  // therefore have to stay at their addresses until zip_close, and a deque does not move its
  // elements on push_back as a growing vector would.
  std::deque<std::string> keep;
  for (const auto& [name, text] : parts) {
    keep.push_back(text);
    // The last argument 0 leaves the memory with the caller, so libzip does not try to free a
    // buffer that belongs to a string.
    zip_source_t* src = zip_source_buffer(za, keep.back().data(), keep.back().size(), 0);
    EXPECT_GE(zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8), 0);
  }
  // The archive is written at this point, so errors in writing the parts appear here and not in
  // the calls above.
  EXPECT_EQ(zip_close(za), 0);
  return path;
}

// Values chosen to break a careless writer: white space that XML collapses,
// a character XML 1.0 cannot carry, a literal text in the escape's own form,
// markup characters, numbers that print badly, and gaps.
const Row kMixedRow = {std::string("13800138000"),
                       std::string("  前后有空格  "),
                       std::string("tab\tand  two spaces"),
                       std::string("ctl\vchar"),
                       std::string("_x0041_"),
                       std::string("<a & b>"),
                       12.34,
                       std::int64_t{123456789012345678},
                       true,
                       std::monostate{},
                       false,
                       0.1 + 0.2,
                       std::monostate{}};

// openpyxl shows _xHHHH_ escapes as they stand in the file.
const std::vector<std::string> kMixedAsOpenpyxl = {"13800138000",
                                                   "  前后有空格  ",
                                                   "tab\tand  two spaces",
                                                   "ctl_x000B_char",
                                                   "_x005F_x0041_",
                                                   "<a & b>",
                                                   "12.34",
                                                   "123456789012345678",
                                                   "TRUE",
                                                   "",
                                                   "FALSE",
                                                   "0.30000000000000004"};

// Covers what one sheet can hold and reads it twice, because the readers differ: openpyxl shows
// the escapes as stored, while read_phone_list turns them back into the original characters.
TEST(WorkbookCreate, NewWorkbookHoldsRowsAsWrittenForOpenpyxlAndOurReader) {
  ScratchDir dir;
  std::string path = dir.file("new.xlsx");
  Workbook wb = Workbook::create();
  Worksheet& ws = wb.active_sheet();
  EXPECT_EQ(ws.last_row(), 0u);
  ws.append_row({std::string("手机号"), std::string("姓名")});
  // The row has 13 values, the last one blank. The blank end does not widen the sheet: the
  // dimension checked below ends at L, the twelfth column.
  ws.append_row(kMixedRow);
  ws.append_row({std::string("13900139000"), std::int64_t{-7}, -0.5, std::string("")});
  ws.append_row({});  // a row without cells still takes its row number
  ws.append_row({std::monostate{}, std::string("only B")});
  ws.append_row({std::string("_x0041_")});
  ws.append_row({std::string("ctl\vchar")});
  ws.append_row({std::string(" line\r\nbreak ")});
  EXPECT_EQ(ws.last_row(), 8u);
  wb.save(path);

  CellRows expected = {{"手机号", "姓名"},
                       kMixedAsOpenpyxl,
                       {"13900139000", "-7", "-0.5"},
                       {},
                       {"", "only B"},
                       {"_x005F_x0041_"},
                       {"ctl_x000B_char"},
                       {" line\r\nbreak "}};
  auto cells = read_with_openpyxl(path);
  ASSERT_EQ(cells.sheets.size(), 1u);
  EXPECT_EQ(cells.active_rows(), expected);
  EXPECT_EQ(dimension_of(path), "A1:L8");
  // Only column A is returned, without its blanks: row 4 has no cells and row 5 starts with an
  // empty one, so eight rows give six entries. "_x0041_" must come back as that text, not as the
  // letter A.
  EXPECT_EQ(read_phone_list(path),
            (std::vector<std::string>{"手机号", "13800138000", "13900139000", "_x0041_",
                                      "ctl\vchar", " line\r\nbreak "}));
}

TEST(WorkbookCreate, EmptyWorkbookOpensAndDeclaresA1) {
  ScratchDir dir;
  std::string path = dir.file("empty.xlsx");
  Workbook::create().save(path);
  auto cells = read_with_openpyxl(path);
  ASSERT_EQ(cells.sheets.size(), 1u);
  // A sheet without cells has no range to declare, so A1 is written for it, while read_phone_list
  // still finds nothing.
  EXPECT_EQ(dimension_of(path), "A1");
  EXPECT_TRUE(read_phone_list(path).empty());
}

// The good value "x" stands before the bad one, so a writer that stored cells as it went would
// leave half a row behind. The row has to be refused as a whole.
TEST(WorkbookAppend, ValueThatNoSpreadsheetCanHoldIsRefusedAndLeavesTheSheetAsItWas) {
  Workbook wb = Workbook::create();
  Worksheet& ws = wb.active_sheet();
  ws.append_row({std::string("a")});
  for (double bad : {std::nan(""), 1.0 / 0.0, -1.0 / 0.0}) {
    try {
      ws.append_row({std::string("x"), bad});
      ADD_FAILURE() << "accepted " << bad;
    } catch (const SpreadsheetError& e) {
      // Row 1 holds "a", so the refused value would have stood in B2. The name stays B2 for all
      // three values because a refused row does not use up a row number.
      EXPECT_NE(std::string(e.what()).find("cell B2"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(ws.last_row(), 1u);
  ScratchDir dir;
  wb.save(dir.file("a.xlsx"));
  // last_row could be right while the text of A2 had already reached the sheet's data; the saved
  // file shows that it did not.
  EXPECT_EQ(read_with_openpyxl(dir.file("a.xlsx")).active_rows(), (CellRows{{"a"}}));
}

// Sheets of every shape met in the wild; each gets two rows below its last
// used row, in the sheet's own prefix, with the dimension kept true.
struct LoadCase {
  // Becomes the end of the test's name, for which GoogleTest accepts only letters, digits and
  // underscores.
  const char* name;
  std::string sheet_xml;
  // The highest row number in the XML, whether or not that row has cells, since the new rows must
  // go below it.
  std::uint32_t last_row;
  const char* dimension;  // after two rows of two cells were appended
};

// Has to stand before kLoadCases: objects in one file are initialized in order of definition, and
// the cases build their XML from this string.
const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// The expected dimension spans the old cells and the new ones. In the fourth case the only cell is
// C2 but an empty row 9 exists, so the new rows are 10 and 11 and the range is A2:C11. In the last
// case A1 is declared, but the cells counted by position reach C1 and A2, so the result is A1:C4.
// A sheet without a dimension gets none.
const std::vector<LoadCase> kLoadCases = {
    {"prefixed_self_closing",
     "<x:worksheet xmlns:x=\"" + kMain + "\"><x:dimension ref=\"A1\"/><x:sheetData/></x:worksheet>",
     0, "A1:B2"},
    {"prefixed_with_rows",
     "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<x:worksheet xmlns:x=\"" + kMain +
         "\"><x:dimension ref=\"A1:B2\"/><x:sheetData><x:row r=\"1\"><x:c r=\"A1\"><x:v>1</x:v>"
         "</x:c></x:row><x:row r=\"2\"><x:c r=\"B2\" t=\"inlineStr\"><x:is><x:t>b</x:t></x:is>"
         "</x:c></x:row></x:sheetData><x:pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" "
         "bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/></x:worksheet>",
     2, "A1:B4"},
    {"no_dimension_empty_element_with_space",
     "<worksheet xmlns=\"" + kMain + "\"><sheetData /></worksheet>", 0, ""},
    {"row_element_beyond_its_cells",
     "<worksheet xmlns=\"" + kMain +
         "\"><dimension ref=\"C2\"></dimension><sheetData><row r=\"2\"><c r=\"C2\"><v>1</v></c>"
         "</row><row r=\"9\"/></sheetData></worksheet>",
     9, "A2:C11"},
    {"implicit_row_and_cell_numbers",
     "<worksheet xmlns=\"" + kMain +
         "\"><dimension ref=\"A1\"/><sheetData><row><c><v>1</v></c><c><v>2</v></c><c><v>3</v>"
         "</c></row><row><c><v>4</v></c></row></sheetData></worksheet>",
     2, "A1:C4"},
};

class WorkbookLoadShapes : public ::testing::TestWithParam<LoadCase> {};

TEST_P(WorkbookLoadShapes, RowsGoBelowTheLastUsedRow) {
  const LoadCase& c = GetParam();
  ScratchDir dir;
  std::string path = make_package(dir.file("in.xlsx"), c.sheet_xml);
  Workbook wb = Workbook::load(path);
  Worksheet& ws = wb.active_sheet();
  EXPECT_EQ(ws.last_row(), c.last_row);
  ws.append_row({std::string("r1"), 1.5});
  ws.append_row({std::string("r2"), std::int64_t{2}});
  wb.save(path);
  EXPECT_EQ(dimension_of(path), c.dimension);
  CellRows rows = read_with_openpyxl(path).active_rows();
  ASSERT_EQ(rows.size(), c.last_row + 2);
  // Row numbers start at 1 and the vector at 0, so the index last_row is the first appended row:
  // with last_row 9, rows[9] is row 10.
  EXPECT_EQ(rows[c.last_row], (std::vector<std::string>{"r1", "1.5"}));
  EXPECT_EQ(rows[c.last_row + 1], (std::vector<std::string>{"r2", "2"}));
  // Loading the saved file again shows that our own reader counts the rows it wrote in the sheet's
  // prefix.
  EXPECT_EQ(Workbook::load(path).active_sheet().last_row(), c.last_row + 2);
}

INSTANTIATE_TEST_SUITE_P(Shapes, WorkbookLoadShapes, ::testing::ValuesIn(kLoadCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Files made by other programs: the rows land in the active sheet (the second
// sheet, or after a chartsheet), in its prefix, and every other part keeps
// its stored bytes.
struct ForeignCase {
  const char* fixture;
  // Counted from 0 among the workbook's sheets; checked against openpyxl before anything is
  // changed.
  std::size_t active;
  std::size_t rows_before;
};

class WorkbookLoadForeign : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(WorkbookLoadForeign, AppendKeepsOtherPartsByteForByte) {
  const ForeignCase& c = GetParam();
  ScratchDir dir;
  std::string path = copy_fixture(dir, c.fixture);
  auto before = read_with_openpyxl(path);
  ASSERT_EQ(before.active, c.active);
  ASSERT_EQ(before.active_rows().size(), c.rows_before);

  std::map<std::string, std::string> stored_before;
  std::string sheet_part;
  {
    // The inner block closes the package before the workbook loads the same path and saves over
    // it.
    XlsxPackage p = XlsxPackage::open(path);
    sheet_part = p.sheets()[p.active_tab()].part;
    for (std::size_t i = 0; i < p.entry_count(); ++i) {
      // Raw entries are the bytes as stored in the archive, still compressed, so even compressing
      // the same content anew could show as a difference. The active sheet is left out because it
      // has to change.
      if (p.entry_name(i) != sheet_part) stored_before[p.entry_name(i)] = p.read_raw_entry(i).data;
    }
  }
  Workbook wb = Workbook::load(path);
  wb.active_sheet().append_row({std::string("新行"), 42.5});
  wb.save(path);

  XlsxPackage p = XlsxPackage::open(path);
  std::map<std::string, std::string> stored_after;
  for (std::size_t i = 0; i < p.entry_count(); ++i) {
    if (p.entry_name(i) != sheet_part) stored_after[p.entry_name(i)] = p.read_raw_entry(i).data;
  }
  // Comparing whole maps also catches an entry that was added or dropped, not only one whose bytes
  // differ.
  EXPECT_EQ(stored_after, stored_before);

  auto after = read_with_openpyxl(path);
  ASSERT_EQ(after.sheets.size(), before.sheets.size());
  for (std::size_t s = 0; s < after.sheets.size(); ++s) {
    if (s == c.active) continue;
    EXPECT_EQ(after.sheets[s].rows, before.sheets[s].rows) << after.sheets[s].title;
  }
  // The expectation starts from what openpyxl read before the save, so the old rows are checked
  // along with the new one.
  CellRows expected = before.active_rows();
  expected.push_back({"新行", "42.5"});
  EXPECT_EQ(after.active_rows(), expected);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WorkbookLoadForeign,
                         ::testing::Values(ForeignCase{"reader_openpyxl.xlsx", 1, 1},
                                           ForeignCase{"reader_libreoffice.xlsx", 0, 8}));

// Strict-namespace sheets are beyond openpyxl; our own reading of the part
// shows where the row went.
TEST(WorkbookLoad, StrictWorkbookWithChartsheetFirstGetsTheRowInItsDataSheet) {
  ScratchDir dir;
  std::string path = copy_fixture(dir, "reader_strict.xlsx");
  Workbook wb = Workbook::load(path);
  EXPECT_EQ(wb.active_sheet().last_row(), 3u);
  wb.active_sheet().append_row({std::string("13700137000")});
  wb.save(path);
  XlsxPackage p = XlsxPackage::open(path);
  ASSERT_EQ(p.sheets()[p.active_tab()].name, "Data");
  std::string xml = p.read_entry(p.sheets()[p.active_tab()].part);
  // The old row refers to the shared strings by index, while the new one carries its text inline,
  // so the shared strings need no change. The match runs up to the end of sheetData, so nothing
  // may follow row 4.
  EXPECT_NE(xml.find("<row r=\"3\"><c r=\"A3\" t=\"s\"><v>0</v></c></row>"
                     "<row r=\"4\"><c r=\"A4\" t=\"inlineStr\"><is><t>13700137000</t></is>"
                     "</c></row></sheetData>"),
            std::string::npos)
      << xml;
  EXPECT_EQ(Workbook::load(path).active_sheet().last_row(), 4u);
}

TEST(WorkbookLoad, SavingWithoutAppendingKeepsTheSheetAsStored) {
  ScratchDir dir;
  std::string path = copy_fixture(dir, "reader_openpyxl.xlsx");
  std::vector<std::string> before;
  {
    XlsxPackage p = XlsxPackage::open(path);
    for (std::size_t i = 0; i < p.entry_count(); ++i) before.push_back(p.read_raw_entry(i).data);
  }
  // With no rows appended, the sheet part too must keep its compressed bytes. The lists are
  // compared in order, so the entries must also keep their places in the archive.
  Workbook::load(path).save(path);
  XlsxPackage p = XlsxPackage::open(path);
  std::vector<std::string> after;
  for (std::size_t i = 0; i < p.entry_count(); ++i) after.push_back(p.read_raw_entry(i).data);
  EXPECT_EQ(after, before);
}

TEST(WorkbookLoad, FailuresNameThePath) {
  ScratchDir dir;
  std::string not_zip = dir.file("text.xlsx");
  std::ofstream(not_zip) << "not a workbook";
  std::string chart = copy_fixture(dir, "reader_strict.xlsx");
  fs::create_directory(dir.file("folder.xlsx"));
  // Four ways to fail: no file, a file that is no archive, a folder, and a sound archive whose row
  // number is not a number. The last shows that a bad row number is refused rather than replaced
  // by a guess.
  for (const std::string& path :
       {dir.file("missing.xlsx"), not_zip, dir.file("folder.xlsx"),
        make_package(dir.file("bad_ref.xlsx"), "<worksheet xmlns=\"" + kMain +
                                                   "\"><sheetData><row r=\"x\"/></sheetData>"
                                                   "</worksheet>")}) {
    try {
      Workbook::load(path);
      ADD_FAILURE() << "loaded " << path;
    } catch (const SpreadsheetError& e) {
      std::string message = e.what();
      // A match at position 0 means that the message begins with the path; with the check for a
      // line break, it can be shown as one line that tells which file failed.
      EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
  }
}

TEST(WorkbookSave, ThousandsOfSavesKeepEveryRow) {
  ScratchDir dir;
  std::string path = dir.file("many.xlsx");
  Workbook wb = Workbook::create();
  Worksheet& ws = wb.active_sheet();
  constexpr int kRows = 2000;
  for (int i = 1; i <= kRows; ++i) {
    // The last text has i % 97 characters, so its length runs from 0 to 96 and the rows differ in
    // size. The blank before it leaves a gap at column E.
    ws.append_row({std::string("1380013") + std::to_string(10000 + i), std::string("营销活动"),
                   i * 0.25, std::int64_t{i}, std::monostate{}, std::string(i % 97, 'x')});
    wb.save(path);
  }
  // A reload continues the same stream of rows.
  Workbook again = Workbook::load(path);
  again.active_sheet().append_row({std::string("last")});
  again.save(path);

  CellRows rows = read_with_openpyxl(path).active_rows();
  ASSERT_EQ(rows.size(), std::size_t(kRows + 1));
  for (int i = 1; i <= kRows; ++i) {
    std::ostringstream quarter;
    // The stream's six significant digits are enough here: the values go up to 500 in steps of
    // 0.25, and the longest, such as 499.75, have five digits.
    quarter << (i * 0.25);
    std::vector<std::string> expected = {"1380013" + std::to_string(10000 + i), "营销活动",
                                         quarter.str(), std::to_string(i)};
    // At i = 97, 194 and so on the last text is empty, so the row ends after its fourth cell.
    // Otherwise the gap in column E and the text in column F are expected too.
    if (i % 97 != 0) {
      expected.push_back("");
      expected.push_back(std::string(i % 97, 'x'));
    }
    ASSERT_EQ(rows[i - 1], expected) << "row " << i;
  }
  EXPECT_EQ(rows.back(), (std::vector<std::string>{"last"}));
  EXPECT_EQ(dimension_of(path), "A1:F2001");
}

// The closing account of a long list appends megabytes of rows before one
// save (compressed at the fast level as they gather), then a run's rows come
// one save at a time (the default level), and a reload continues the stream:
// every row reads back, in openpyxl, LibreOffice and our own reader.
TEST(WorkbookSave, BulkOfRowsThenRowByRowThenAReloadKeepEveryRow) {
  ScratchDir dir;
  const std::string path = dir.file("bulk.xlsx");
  constexpr int kBulk = 30000;  // about 5 MB of XML: several bulk pieces and a rest
  std::vector<std::vector<std::string>> expected;
  Workbook wb = Workbook::create_with_header({{"手机号", 14}, {"原因", 30}, {"说明", 60}});
  expected.push_back({"手机号", "原因", "说明"});
  for (int i = 0; i < kBulk; ++i) {
    const std::string phone = std::to_string(13800000000LL + i);
    // A few rows, at i = 7, 1007 and so on, carry markup characters, so escaping is also tested
    // deep inside the bulk.
    const std::string detail = i % 1000 == 7 ? "<a & b>" : "运行被中断";
    // The views point into phone and detail, which live until the end of this turn of the loop and
    // so outlast the append_texts call. At i = 3, 5003 and so on the third text is empty.
    const std::array<std::string_view, 3> texts{
        phone, "未处理", i % 5000 == 3 ? std::string_view() : std::string_view(detail)};
    wb.active_sheet().append_texts(texts);
    expected.push_back({phone, "未处理"});
    // An empty text reads back as no cell at the end of the row, so such a row is expected to have
    // two cells.
    if (!texts[2].empty()) expected.back().push_back(std::string(texts[2]));
  }
  wb.save(path);
  for (int i = 0; i < 3; ++i) {
    wb.active_sheet().append_row({std::string("row ") + std::to_string(i), std::int64_t{i}});
    wb.save(path);
    expected.push_back({"row " + std::to_string(i), std::to_string(i)});
  }
  Workbook again = Workbook::load(path);
  again.active_sheet().append_row({std::string("after the reload")});
  again.save(path);
  expected.push_back({"after the reload"});

  const CellRows by_openpyxl = read_with_openpyxl(path).active_rows();
  ASSERT_EQ(by_openpyxl.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // ASSERT stops at the first wrong row; with EXPECT, one shifted row could print some thirty
    // thousand failures.
    ASSERT_EQ(by_openpyxl[i], expected[i]) << "row " << i + 1;
  }
  const std::vector<CellRows> by_libreoffice = read_with_libreoffice({path});
  ASSERT_EQ(by_libreoffice.size(), 1u);
  ASSERT_EQ(by_libreoffice[0].size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(by_libreoffice[0][i], expected[i]) << "row " << i + 1;
  }
  const std::vector<std::string> column_a = read_phone_list(path);
  ASSERT_EQ(column_a.size(), expected.size());
  // Index 0 is the header, so index kBulk is the last row of the bulk, 13800029999, just before
  // the rows saved one at a time.
  EXPECT_EQ(column_a[kBulk], expected[kBulk][0]);
  // One header, 30000 bulk rows, three single rows and one after the reload make 30005, so the
  // range is A1:C30005.
  EXPECT_EQ(dimension_of(path), "A1:C" + std::to_string(expected.size()));
}

TEST(WorkbookSave, LibreOfficeOpensWhatWeWrite) {
  ScratchDir dir;
  std::string created = dir.file("created.xlsx");
  Workbook wb = Workbook::create();
  wb.active_sheet().append_row({std::string("手机号"), std::string("余额")});
  wb.active_sheet().append_row(kMixedRow);
  wb.save(created);
  std::string foreign = copy_fixture(dir, "reader_libreoffice.xlsx");
  Workbook p = Workbook::load(foreign);
  p.active_sheet().append_row({std::string("appended"), 7.0});
  p.save(foreign);

  auto sheets = read_with_libreoffice({created, foreign});
  ASSERT_EQ(sheets.size(), 2u);
  ASSERT_EQ(sheets[0].size(), 2u);
  EXPECT_EQ(sheets[0][0], (std::vector<std::string>{"手机号", "余额"}));
  const auto& mixed = sheets[0][1];
  ASSERT_GE(mixed.size(), 12u);
  EXPECT_EQ(mixed[0], "13800138000");
  EXPECT_EQ(mixed[1], "  前后有空格  ");
  EXPECT_EQ(mixed[2], "tab\tand  two spaces");
  // LibreOffice decodes the _xHHHH_ escapes, so here the original characters are expected, where
  // openpyxl shows ctl_x000B_char.
  EXPECT_EQ(mixed[3], "ctl\vchar");
  EXPECT_EQ(mixed[4], "_x0041_");
  EXPECT_EQ(mixed[5], "<a & b>");
  EXPECT_EQ(mixed[6], "12.34");
  // Index 7 is passed over: its integer has 18 digits, and LibreOffice keeps numbers as doubles,
  // which hold only about 15 to 17 digits exactly.
  EXPECT_EQ(mixed[8], "TRUE");
  EXPECT_EQ(mixed[9], "");
  EXPECT_EQ(mixed[10], "FALSE");
  ASSERT_FALSE(sheets[1].empty());
  EXPECT_EQ(sheets[1].back(), (std::vector<std::string>{"appended", "7"}));
}

class WorkbookSaveFailure : public ::testing::Test {
 protected:
  // Makes a good workbook on disk and remembers its bytes, so that each failed save can be
  // measured against them.
  void SetUp() override {
    good_ = dir_.file("good.xlsx");
    Workbook wb = Workbook::create();
    wb.active_sheet().append_row({std::string("kept")});
    wb.save(good_);
    original_ = file_bytes(good_);
  }
  // The save fails, names the path and a reason on one line, and leaves the
  // folder exactly as it was.
  void expect_failure(Workbook& wb, const std::string& path, const std::string& reason) {
    // Listed just before the save, so folders that a test made itself count as present. A
    // temporary file left by the failed save would then show up as an extra name.
    auto before = leftover_names(dir_);
    try {
      wb.save(path);
      ADD_FAILURE() << "saved to " << path;
    } catch (const SpreadsheetError& e) {
      std::string message = e.what();
      EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
      EXPECT_NE(message.find(reason), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
    EXPECT_EQ(leftover_names(dir_), before);
    // Checked whichever path the save was aimed at: good.xlsx is either the target that must
    // survive or a neighbour that must not be touched.
    EXPECT_EQ(file_bytes(good_), original_);
  }
  ScratchDir dir_;
  std::string good_;
  std::string original_;
};

TEST_F(WorkbookSaveFailure, FolderInTheWayOrFolderMissing) {
  Workbook wb = Workbook::load(good_);
  wb.active_sheet().append_row({std::string("lost")});
  fs::create_directory(dir_.file("folder.xlsx"));
  expect_failure(wb, dir_.file("folder.xlsx"), "Is a directory");
  // Here the parent folder does not exist. The save has to report that and not create the folder,
  // which the comparison of names would notice.
  expect_failure(wb, dir_.file("missing/x.xlsx"), "No such file or directory");
  // The failed saves changed nothing in memory: the next good save has both rows.
  wb.save(good_);
  EXPECT_EQ(read_with_openpyxl(good_).active_rows(), (CellRows{{"kept"}, {"lost"}}));
}

TEST_F(WorkbookSaveFailure, FolderWithoutWritePermission) {
  // Root is not bound by permission bits, so the save would succeed and the test would fail for no
  // fault of the workbook.
  if (geteuid() == 0) GTEST_SKIP() << "root writes through folder permissions";
  Workbook wb = Workbook::load(good_);
  wb.active_sheet().append_row({std::string("lost")});
  // Only the folder loses its write permission; good.xlsx itself stays writable. The save is still
  // refused, because it needs to create or replace a name in the folder.
  fs::permissions(dir_.path(), fs::perms::owner_write, fs::perm_options::remove);
  expect_failure(wb, good_, "Permission denied");
  // Given back so that the files in the folder can be deleted again. expect_failure uses checks
  // that do not throw, so this line is reached even when one of them fails.
  fs::permissions(dir_.path(), fs::perms::owner_write, fs::perm_options::add);
}

// Full disks and read-only file systems are made in a private mount
// namespace: the test runs this binary again, under unshare, in a mode that
// only saves into a folder given by the environment.
constexpr const char* kSaveIntoEnv = "OFFERSCAN_WORKBOOK_SAVE_INTO";

// Returns at once in a normal run. With the variable set it never returns: it tries one save that
// should fail and ends the process, with the result in the exit status and the printed lines.
void save_into_mode() {
  const char* dir = std::getenv(kSaveIntoEnv);
  if (dir == nullptr) return;
  std::string target = std::string(dir) + "/result.xlsx";
  std::string before = file_bytes(target);
  Workbook wb = Workbook::load(target);
  // Random text deflates to more than the 256 KiB of the full-disk case.
  std::mt19937 random(7);
  std::string big;
  // There are 90 possible characters, about 6.5 bits each, so 600000 of them cannot shrink much
  // below 480 KB, well over the 256 KiB disk.
  for (int i = 0; i < 600000; ++i) big += static_cast<char>('!' + random() % 90);
  wb.active_sheet().append_row({std::string("lost"), big});
  // Stays 0 when the save failed as it should. 3 means that it succeeded, 4 that the old file
  // changed and 5 that something else was left; a later finding replaces an earlier one, but the
  // printed lines keep them all.
  int status = 0;
  try {
    wb.save(target);
    std::printf("SAVED\n");
    status = 3;
  } catch (const SpreadsheetError& e) {
    std::printf("%s\n", e.what());
  }
  if (file_bytes(target) != before) {
    std::printf("CHANGED\n");
    status = 4;
  }
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename() != "result.xlsx") {
      std::printf("LEFT %s\n", e.path().filename().c_str());
      status = 5;
    }
  }
  // _Exit does not flush the C streams, so without this the messages could be lost in the pipe to
  // the parent test.
  std::fflush(stdout);
  std::_Exit(status);
}

struct DiskCase {
  const char* name;
  const char* setup;  // shell, in the namespace, with $D the mount point and $F the prepared file
  // The system's wording of the error, expected right after "cannot save: " in the message.
  const char* reason;
};

class WorkbookSaveOnBrokenDisk : public ::testing::TestWithParam<DiskCase> {};

TEST_P(WorkbookSaveOnBrokenDisk, PreviousFileStaysAndNothingIsLeft) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
  // Root alone is not enough: in many containers even root may not create a mount namespace, so it
  // is tried once with a command that does nothing.
  if (std::system("unshare -m true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "unshare -m is not available here";
  }
  ScratchDir dir;
  std::string prepared = dir.file("result.xlsx");
  {
    Workbook wb = Workbook::create();
    wb.active_sheet().append_row({std::string("kept")});
    wb.save(prepared);
  }
  std::string mount = dir.file("mnt");
  fs::create_directory(mount);
  // The path of the running binary, so the helper is this same build however the test was started.
  std::string self = fs::read_symlink("/proc/self/exe").string();
  // set -e stops at a failed mount or copy, so the save is not tried on an ordinary folder. The
  // filter matches no test, so if the helper mode did not start, the binary would run nothing
  // rather than start this test again.
  std::string script = std::string("set -e; D='") + mount + "'; F='" + prepared + "'; " +
                       GetParam().setup + "; " + kSaveIntoEnv + "=\"$D\" '" + self +
                       "' --gtest_filter=NoSuchTest";
  std::string quoted = "'";
  // The script goes to sh -c inside single quotes, where a quote cannot be escaped. Each one
  // becomes '\'': close the quotes, add an escaped quote, open them again.
  for (char ch : script) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  std::string command = "unshare -m sh -c " + quoted + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[512];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
  // Reads the helper's status through unshare and sh. 0 alone does not prove much, since a run
  // without matching tests may also end with 0; the message looked for below shows that the save
  // was tried and refused.
  int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_NE(output.find(mount + "/result.xlsx: cannot save: " + GetParam().reason),
            std::string::npos)
      << output;
}

// The small prepared file fits the 256 KiB disk, but the enlarged workbook does not. For the
// read-only case the file has to be copied first and the mount switched to read-only afterwards.
INSTANTIATE_TEST_SUITE_P(
    Disks, WorkbookSaveOnBrokenDisk,
    ::testing::Values(DiskCase{"full",
                               "mount -t tmpfs -o size=256k tmpfs \"$D\"; cp \"$F\" \"$D/\"",
                               "No space left on device"},
                      DiskCase{"read_only",
                               "mount -t tmpfs -o size=4m tmpfs \"$D\"; cp \"$F\" \"$D/\"; "
                               "mount -o remount,ro \"$D\"",
                               "Read-only file system"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Runs before main's tests when the binary was started as the helper above.
const bool kSaveIntoModeChecked = (save_into_mode(), true);

}  // namespace
}  // namespace offerscan
