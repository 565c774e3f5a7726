// The kinds of phone list beyond .xlsx and .csv, through read_list_cells:
// web pages holding a table (what web systems export as ".xls"), Excel 2003
// XML workbooks, and .xls workbooks as Gnumeric writes them (rich text, both
// Excel 95 and 97 streams). Fixtures come from the producers themselves
// (tests/fixtures/make_kind_fixtures.py); only what no producer here writes
// is made by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/lists/list_cells.h"
#include "platform/lists/list_readers.h"
#include "platform/text/charset.h"
#include "support/files.h"
#include "support/list_fixtures.h"
#include "support/raw_zip.h"
#include "support/scratch_dir.h"

namespace offerscan {
namespace {

using Issue = ListCell::Issue;
using Type = ListCell::Type;
using testing::ScratchDir;

using testing::expect_cells;
using testing::fixture;
using testing::refusal_of;
using Expected = testing::ExpectedCell;

std::vector<std::pair<std::string, std::size_t>> elsewhere_of(const ListCells& list) {
  std::vector<std::pair<std::string, std::size_t>> places;
  for (const auto& place : list.elsewhere) places.emplace_back(place.place, place.count);
  return places;
}

// A web system's export: GBK declared twice, a layout table before the list,
// a title across three columns, a region spanning two rows in column C and a
// number spanning two in column A (the next row's first cell is then column
// B's), a row styled display:none, a <br> inside a number.
const std::vector<Expected> kWebTable = {
    {1, "2024年5月营销名单"},
    {2, "手机号"},
    {3, "13800138000"},
    {4, "13900139000"},
    {5, "15000000000", Type::kText, true},
    {6, "18600000000"},
    {8, "137 00137000"},
};

TEST(ListKinds, WebTablesAreReadInEveryCharsetTheyComeIn) {
  const std::string gbk = testing::read_file(fixture("kinds_web_gbk.xls"));
  const std::string utf8 = *decode_to_utf8(gbk, "gbk");
  std::string undeclared = gbk;
  for (const char* meta :
       {"<meta charset=\"gbk\">\n",
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">\n"}) {
    undeclared.erase(undeclared.find(meta), std::string(meta).size());
  }
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"declared GBK", gbk},
      // Saved again by an editor: UTF-8 under the stale GBK declaration.
      {"UTF-8 declaring GBK", utf8},
      {"UTF-8 with a BOM", "\xEF\xBB\xBF" + utf8},
      {"GBK declaring nothing", undeclared},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("export.xls");
    testing::write_file(path, c.bytes);
    const ListCells list = read_list_cells(path);
    EXPECT_EQ(list.kind, "html");
    expect_cells(list, kWebTable);
    EXPECT_TRUE(list.elsewhere.empty());
  }
}

TEST(ListKinds, LibreOfficeWebPageAndXmlExportsGiveTheirFirstColumn) {
  // LibreOffice leaves hidden rows out of its web page; it writes them into
  // the XML workbook marked ss:Hidden.
  const ListCells html = read_list_cells(fixture("kinds_libreoffice.html"));
  EXPECT_EQ(html.kind, "html");
  expect_cells(html, {{1, "2024年5月营销名单"},
                      {2, "手机号"},
                      {3, "13800138000", Type::kNumber},
                      {4, "13900139000"},
                      {5, "2024-05-06", Type::kDate},
                      {7, "138 0013 8001"}});
  const ListCells xml = read_list_cells(fixture("kinds_libreoffice.xml"));
  EXPECT_EQ(xml.kind, "xml");
  EXPECT_EQ(xml.sheet_name, "号码");
  expect_cells(xml, {{1, "2024年5月营销名单"},
                     {2, "手机号"},
                     {3, "13800138000", Type::kNumber},
                     {4, "15000000000", Type::kNumber, true},
                     {5, "13900139000", Type::kNumber},
                     {7, "15912345678", Type::kNumber}});
}

// Excel's own 2003 XML: sheet visibility stands after the table, indexes
// skip rows and cells, a comment holds data of its own.
const char* const kExcelXml = R"(<?xml version="1.0"?>
<?mso-application progid="Excel.Sheet"?>
<Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet"
 xmlns:x="urn:schemas-microsoft-com:office:excel"
 xmlns:ss="urn:schemas-microsoft-com:office:spreadsheet">
 <Worksheet ss:Name="旧">
  <Table><Row><Cell><Data ss:Type="Number">18600000000</Data></Cell></Row></Table>
  <WorksheetOptions xmlns="urn:schemas-microsoft-com:office:excel">
   <Visible>SheetHidden</Visible></WorksheetOptions>
 </Worksheet>
 <Worksheet ss:Name="很旧">
  <Table><Row><Cell><Data ss:Type="Number">18600000001</Data></Cell></Row></Table>
  <WorksheetOptions xmlns="urn:schemas-microsoft-com:office:excel">
   <Visible>SheetVeryHidden</Visible></WorksheetOptions>
 </Worksheet>
 <Worksheet ss:Name="名单">
  <Table>
   <Row><Cell><Data ss:Type="String">手机号</Data></Cell></Row>
   <Row ss:Index="3"><Cell><Data ss:Type="Number">1.3800138E10</Data></Cell></Row>
   <Row ss:Hidden="1"><Cell><Data ss:Type="String">13900139000</Data></Cell></Row>
   <Row><Cell ss:Index="2"><Data ss:Type="Number">13700137000</Data></Cell></Row>
   <Row><Cell><Data ss:Type="DateTime">2024-05-06T00:00:00.000</Data></Cell></Row>
   <Row><Cell><Data ss:Type="Boolean">1</Data></Cell></Row>
   <Row><Cell><Data ss:Type="Error">#N/A</Data></Cell></Row>
   <Row><Cell ss:Formula="=B1"/></Row>
   <Row><Cell><Comment><Data>note 13000000000</Data></Comment></Cell></Row>
   <Row><Cell ss:MergeAcross="1"><ss:Data ss:Type="String"
     xmlns="http://www.w3.org/TR/REC-html40"><B>159</B>12345678</ss:Data></Cell>
     <Cell><Data ss:Type="String">C</Data></Cell></Row>
  </Table>
 </Worksheet>
 <Worksheet ss:Name="其他">
  <Table><Row><Cell><Data ss:Type="Number">13000000000</Data></Cell></Row></Table>
 </Worksheet>
</Workbook>
)";

TEST(ListKinds, ExcelXmlGivesTheFirstVisibleSheetWithIndexesResolved) {
  ScratchDir dir;
  const std::string path = dir.file("list.xls");
  testing::write_file(path, kExcelXml);
  const ListCells list = read_list_cells(path);
  EXPECT_EQ(list.kind, "xml");
  EXPECT_EQ(list.sheet_name, "名单");
  EXPECT_EQ(list.hidden_sheets, (std::vector<std::string>{"旧", "很旧"}));
  expect_cells(list, {{1, "手机号"},
                      {3, "13800138000", Type::kNumber},
                      {4, "13900139000", Type::kText, true},
                      {6, "2024-05-06T00:00:00.000", Type::kDate},
                      {7, "TRUE", Type::kBoolean},
                      {8, "", Type::kText, false, Issue::kErrorValue},
                      {9, "", Type::kText, false, Issue::kFormulaWithoutValue},
                      {11, "15912345678"}});

  // Declared GB2312 and written so: 名单 in GBK.
  const std::string gb_path = dir.file("gb.xml");
  testing::write_file(gb_path,
                      "<?xml version=\"1.0\" encoding=\"gb2312\"?><Workbook "
                      "xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
                      "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"><Worksheet "
                      "ss:Name=\"\xC3\xFB\xB5\xA5\"><Table><Row><Cell><Data ss:Type=\"Number\">"
                      "13800138000</Data></Cell></Row></Table></Worksheet></Workbook>");
  const ListCells gb = read_list_cells(gb_path);
  EXPECT_EQ(gb.sheet_name, "名单");
  expect_cells(gb, {{1, "13800138000", Type::kNumber}});
}

// The second look the run asks for when column A holds no mobile number:
// every other column and visible sheet, counted by the run's test; without
// the test nothing beyond column A is read.
TEST(ListKinds, ListsWithoutNumbersInColumnASayWhereTheNumbersAre) {
  const CellTest eleven = [](const ListCell& cell) {
    return cell.text.size() == 11 && cell.text[0] == '1';
  };
  ScratchDir dir;
  const std::string html = dir.file("b.html");
  testing::write_file(html,
                      "<table><tr><td>姓名</td><td>手机号</td></tr>"
                      "<tr><td>张伟</td><td>13800138000</td></tr>"
                      "<tr><td>李娜</td><td>13900139000</td></tr></table>"
                      "<table><tr><td>1</td><td>x</td><td>15000000000</td></tr></table>");
  EXPECT_TRUE(read_list_cells(html).elsewhere.empty());
  const ListCells page = read_list_cells(html, eleven);
  expect_cells(page, {{1, "姓名"}, {2, "张伟"}, {3, "李娜"}});
  EXPECT_EQ(elsewhere_of(page),
            (std::vector<std::pair<std::string, std::size_t>>{{"B", 2}, {"C of table 2", 1}}));

  EXPECT_TRUE(read_list_cells(fixture("kinds_gnumeric_b.xls")).elsewhere.empty());
  const ListCells sheet = read_list_cells(fixture("kinds_gnumeric_b.xls"), eleven);
  expect_cells(sheet, {{1, "姓名"}, {2, "张伟"}, {3, "李娜"}});
  EXPECT_EQ(elsewhere_of(sheet),
            (std::vector<std::pair<std::string, std::size_t>>{{"B", 2}, {"备用", 1}}));

  const std::string xml = dir.file("b.xml");
  testing::write_file(
      xml,
      "<?xml version=\"1.0\"?><Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
      "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">"
      "<Worksheet ss:Name=\"说明\"><Table><Row><Cell><Data ss:Type=\"String\">见下页</Data></Cell>"
      "<Cell ss:Index=\"3\"><Data ss:Type=\"Number\">13800138000</Data></Cell></Row></Table>"
      "</Worksheet><Worksheet ss:Name=\"名单\"><Table><Row><Cell><Data "
      "ss:Type=\"Number\">13900139000</Data></Cell></Row><Row><Cell><Data "
      "ss:Type=\"Number\">13700137000</Data></Cell></Row></Table></Worksheet></Workbook>");
  EXPECT_TRUE(read_list_cells(xml).elsewhere.empty());
  const ListCells book = read_list_cells(xml, eleven);
  expect_cells(book, {{1, "见下页"}});
  EXPECT_EQ(elsewhere_of(book),
            (std::vector<std::pair<std::string, std::size_t>>{{"C", 1}, {"名单", 2}}));

  // As Python's csv writes it: a quoted field with a line break and doubled
  // quotes in it stays one field, and the column after it keeps its place.
  const std::string csv = dir.file("b.csv");
  testing::write_file(csv,
                      "姓名,手机号,备注,其他\r\n张伟,13800138000,\"第一行\n第二行 \"\"引号\"\"\","
                      "15000000000\r\n李娜,13900139000,,x\r\n");
  EXPECT_TRUE(read_list_cells(csv).elsewhere.empty());
  const ListCells text = read_list_cells(csv, eleven);
  expect_cells(text, {{1, "姓名"}, {2, "张伟"}, {3, "李娜"}});
  EXPECT_EQ(elsewhere_of(text),
            (std::vector<std::pair<std::string, std::size_t>>{{"B", 2}, {"D", 1}}));
}

// Gnumeric writes rich text as RSTRING records in both Excel versions, and
// OpenDocument as programs write it by hand-sized pieces: repeats of rows
// and cells, paragraphs with spans, spaces and breaks, a comment inside a
// cell, a covered cell, a formula without a value, a hidden table before
// the one read, and the bound on a list's rows over a repeated cell.
TEST(ListKinds, OpenDocumentRepeatsParagraphsAndBounds) {
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\">"
      "<office:automatic-styles><style:style style:name=\"ta2\" style:family=\"table\">"
      "<style:table-properties table:display=\"false\"/></style:style></office:automatic-styles>"
      "<office:body><office:spreadsheet>"
      "<table:table table:name=\"藏\" table:style-name=\"ta2\"><table:table-row><table:table-cell "
      "office:value-type=\"float\" office:value=\"13900139000\"/></table:table-row></table:table>";
  const std::string tail = "</office:spreadsheet></office:body></office:document-content>";
  const ListCells list = ods_cells_of(
      head +
          "<table:table table:name=\"名单\">"
          "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>手机<text:span>"
          "号</text:span></text:p><text:p>(11位)</text:p></table:table-cell></table:table-row>"
          "<table:table-row table:number-rows-repeated=\"2\"><table:table-cell "
          "office:value-type=\"float\" office:value=\"1.3800138E10\"/></table:table-row>"
          "<table:table-row table:number-rows-repeated=\"3\"/>"
          "<table:table-row table:visibility=\"filter\"><table:table-cell><office:annotation>"
          "<text:p>备注 13900000000</text:p></office:annotation><text:p>138<text:s text:c=\"2\"/>"
          "0013<text:tab/>8001</text:p></table:table-cell></table:table-row>"
          "<table:table-row><table:covered-table-cell/><table:table-cell "
          "office:value-type=\"float\" office:value=\"13700137000\"/></table:table-row>"
          "<table:table-row><table:table-cell table:formula=\"of:=[.B1]\"/></table:table-row>"
          "<table:table-row><table:table-cell table:number-columns-repeated=\"2\" "
          "office:value-type=\"date\" office:date-value=\"2024-05-06\"/></table:table-row>"
          "<table:table-row><table:table-cell office:value-type=\"boolean\" "
          "office:boolean-value=\"true\"/></table:table-row>"
          "</table:table>" +
          tail,
      "list.fods");
  EXPECT_EQ(list.kind, "ods");
  EXPECT_EQ(list.sheet_name, "名单");
  EXPECT_EQ(list.hidden_sheets, std::vector<std::string>{"藏"});
  expect_cells(list, {{1, "手机号\n(11位)"},
                      {2, "13800138000", Type::kNumber},
                      {3, "13800138000", Type::kNumber},
                      {7, "138  0013\t8001", Type::kText, true},
                      {9, "", Type::kText, false, ListCell::Issue::kFormulaWithoutValue},
                      {10, "2024-05-06", Type::kDate},
                      {11, "TRUE", Type::kBoolean}});

  // A repeated cell gives a row each, within the bound on a list's rows.
  const std::string many =
      head +
      "<table:table table:name=\"S\"><table:table-row table:number-rows-repeated=\"2000000\">"
      "<table:table-cell office:value-type=\"float\" office:value=\"13800138000\"/>"
      "</table:table-row></table:table>" +
      tail;
  try {
    ods_cells_of(many, "many.fods");
    ADD_FAILURE() << "read";
  } catch (const SpreadsheetError& error) {
    EXPECT_EQ(std::string(error.what()), "many.fods: more than 1048576 rows in the first column");
  }
  // Empty repeated rows only move the row count on: LibreOffice writes the
  // rest of the sheet as one such row.
  const ListCells tall = ods_cells_of(
      head +
          "<table:table table:name=\"S\"><table:table-row table:number-rows-repeated=\"1048575\"/>"
          "<table:table-row><table:table-cell office:value-type=\"float\" "
          "office:value=\"13800138000\"/></table:table-row></table:table>" +
          tail,
      "tall.fods");
  expect_cells(tall, {{1048576, "13800138000", Type::kNumber}});
}

// a dual file holds an Excel 95 stream beside the Excel 97 one.
TEST(ListKinds, GnumericWorkbooksGiveRichTextTypesAndHiddenRowsAndSheets) {
  const std::vector<Expected> cells = {
      {1, "手机号码"},
      {2, "13800138000"},
      {3, "13900139000", Type::kNumber},
      {4, "13700137000"},
      {5, "15000000000", Type::kNumber, true},
      {6, "2024-05-06", Type::kDate},
      {7, "TRUE", Type::kBoolean},
      {8, "138 0013 8001"},
      {9, "王五"},
  };
  for (const char* file : {"kinds_gnumeric97.xls", "kinds_gnumeric_dual.xls"}) {
    SCOPED_TRACE(file);
    const ListCells list = read_list_cells(fixture(file));
    EXPECT_EQ(list.kind, "xls");
    EXPECT_EQ(list.sheet_name, "号码");
    EXPECT_EQ(list.hidden_sheets, std::vector<std::string>{"藏"});
    expect_cells(list, cells);
    EXPECT_TRUE(list.elsewhere.empty());
  }
  // Excel 95 keeps text in a code page: the numbers, types and hidden rows
  // are the same; Chinese text is as the code page left it.
  const ListCells old = read_list_cells(fixture("kinds_gnumeric95.xls"));
  ASSERT_EQ(old.cells.size(), cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    EXPECT_EQ(old.cells[i].row, cells[i].row);
    EXPECT_EQ(old.cells[i].type, cells[i].type);
    EXPECT_EQ(old.cells[i].hidden, cells[i].hidden);
    if (cells[i].text[0] >= '0' && cells[i].text[0] <= '9') {
      EXPECT_EQ(old.cells[i].text, cells[i].text);
    }
  }
  EXPECT_EQ(old.hidden_sheets.size(), 1u);
}

// Shared strings beyond one record run on through CONTINUE records, where a
// string may be cut and go on in the other width.
TEST(ListKinds, XlsSharedStringsAcrossContinueRecordsAreWhole) {
  const ListCells list = read_list_cells(fixture("kinds_long_sst.xls"));
  ASSERT_EQ(list.cells.size(), 3000u);
  for (std::size_t i = 0; i < 3000; ++i) {
    const std::string expected =
        i % 2 != 0 ? "号码" + std::to_string(i) + "张伟" : "text " + std::to_string(i) + " abc";
    ASSERT_EQ(list.cells[i].text, expected) << "row " << i + 1;
    ASSERT_EQ(list.cells[i].row, i + 1);
  }
}

std::string repeated(const std::string& text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// Hostile markup: each is refused with a reason or read within bounds, and
// quickly.
TEST(ListKinds, HostileMarkupIsBounded) {
  ScratchDir dir;
  const struct {
    const char* name;
    std::string bytes;
    const char* outcome;  // a part of the refusal, or "read"
  } cases[] = {
      {"elements nested deeper than the bound",
       "<html>" + repeated("<span>", 100'000) + repeated("</p>", 100'000) +
           "<table><tr><td>13800138000</td></tr></table>",
       "nest more than 512 deep"},
      {"spans beyond the bound on every row",
       "<table>" +
           repeated("<tr><td colspan=2147483647 rowspan=99999999>1</td>"
                    "<td colspan=999999>13800138000</td></tr>",
                    20'000) +
           "</table>",
       "read"},
      {"tables nested beyond the bound",
       "<html>" + repeated("<table><tr><td>", 100) + "13800138000" +
           repeated("</td></tr></table>", 100),
       "read"},
      {"an overlong cell",
       "<table><tr><td>" + repeated("13800138000 ", 1000) + "</td></tr></table>", "read"},
      {"a page without a table", "<!DOCTYPE html><html><body>13800138000</body></html>",
       "holds no table"},
      {"an XML workbook with a DTD",
       "<?xml version=\"1.0\"?><!DOCTYPE Workbook [<!ENTITY a \"13800138000\">]><Workbook "
       "xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"/>",
       "declares a DTD"},
      {"an XML workbook nested deep",
       "<?xml version=\"1.0\"?><Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\">" +
           repeated("<a>", 10'000) + repeated("</a>", 10'000) + "</Workbook>",
       "nest more than 256 deep"},
      {"an XML workbook whose rows go back",
       "<?xml version=\"1.0\"?><Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
       "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"><Worksheet><Table>"
       "<Row ss:Index=\"5\"/><Row ss:Index=\"2\"/></Table></Worksheet></Workbook>",
       "row index 2 after row 5"},
      {"an XML workbook with no worksheet",
       "<?xml version=\"1.0\"?><Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"/>",
       "no worksheet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("hostile.xls");
    testing::write_file(path, c.bytes);
    const auto start = std::chrono::steady_clock::now();
    const std::string outcome = refusal_of(path);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    if (std::string(c.outcome) == "read") {
      EXPECT_EQ(outcome, "read");
    } else {
      EXPECT_NE(outcome.find(c.outcome), std::string::npos) << outcome;
    }
  }
}

}  // namespace
}  // namespace offerscan
