// The readers of the three kinds of phone list, through read_list_cells: the
// kind comes from the bytes, and the same sheet gives the same cells whichever
// program saved it in whichever kind.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/lists/list_cells.h"
#include "platform/lists/list_readers.h"
#include "platform/lists/number_text.h"
#include "platform/text/charset.h"
#include "support/compound_file.h"
#include "support/files.h"
#include "support/list_fixtures.h"
#include "support/raw_zip.h"
#include "support/scratch_dir.h"

namespace offerscan {
namespace {

using Issue = ListCell::Issue;
using testing::ScratchDir;

using testing::fixture;
using testing::refusal_of;

// The readers type the same cells differently (a number is text in a .csv):
// these suites compare rows, texts and issues.
using Expected = testing::ExpectedCell;

void expect_texts(const ListCells& list, const std::vector<Expected>& expected) {
  testing::expect_cells(list, expected, testing::CellCheck::kTextAndIssue);
}

// tests/fixtures/make_reader_fixtures.py writes one sheet with openpyxl
// (numbers, texts, two formulas, a gap at row 5) and has LibreOffice convert
// it; Python's csv module writes the same cells in three encodings.
TEST(ListReaders, TheSameSheetGivesTheSameCellsInEveryKind) {
  const std::vector<Expected> same = {
      {1, "手机号"},      {2, "13800138000"}, {3, "13900139000"}, {4, "15912345678"},
      {6, "13800138001"}, {7, "13700137001"}, {8, "张三 李四"},   {9, "a,b \"q\"; c"},
      {10, "two\nlines"}, {11, "3.5"},        {12, "-5"},         {13, "18600000000"},
  };
  const struct {
    const char* file;
    const char* kind;
    const char* sheet;
  } cases[] = {
      {"same_libreoffice.xlsx", "xlsx", "号码"}, {"same_libreoffice.xls", "xls", "号码"},
      {"same_libreoffice.csv", "csv", ""},       {"same_utf8.csv", "csv", ""},
      {"same_utf8_bom.csv", "csv", ""},          {"same_gbk.csv", "csv", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const ListCells list = read_list_cells(fixture(c.file));
    EXPECT_EQ(list.kind, c.kind);
    EXPECT_EQ(list.sheet_name, c.sheet);
    expect_texts(list, same);
  }
}

// Error values, booleans, a formula's text result and an overlong text, as
// LibreOffice saves them in both workbook formats. freexl alone would give
// the errors as the number 1 and drop the formula.
TEST(ListReaders, WorkbookKindsAgreeOnErrorsBooleansAndFormulas) {
  const std::vector<Expected> issues = {
      {1, "13800138000"},
      {.row = 2, .text = "", .issue = Issue::kErrorValue},
      {.row = 3, .text = "", .issue = Issue::kErrorValue},
      {4, "TRUE"},
      {5, "13900139000"},
      {.row = 6, .text = "", .issue = Issue::kTooLong},
      {7, "FALSE"},
      {8, "15912345678"},
  };
  for (const char* file : {"issues_libreoffice.xlsx", "issues_libreoffice.xls"}) {
    SCOPED_TRACE(file);
    expect_texts(read_list_cells(fixture(file)), issues);
  }
}

TEST(ListReaders, KindComesFromTheBytesNotTheName) {
  ScratchDir dir;
  const struct {
    const char* name;
    std::string bytes;
    const char* kind;
  } cases[] = {
      {"list.xlsx", "13800138000\n", "csv"},
      {"list.csv", testing::read_file(fixture("same_libreoffice.xls")), "xls"},
      {"list.xls", testing::read_file(fixture("same_libreoffice.xlsx")), "xlsx"},
      {"list", "", "csv"},
      {"list.xls", testing::read_file(fixture("kinds_libreoffice.html")), "html"},
      {"list.csv", testing::read_file(fixture("kinds_libreoffice.xml")), "xml"},
      {"list.html", "\xEF\xBB\xBF  <TABLE><TR><TD>13800138000</TABLE>", "html"},
      {"list.xml", "13800138000,<b>\n", "csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    testing::write_file(path, c.bytes);
    EXPECT_EQ(read_list_cells(path).kind, c.kind);
  }
}

std::string zip_of(const std::vector<std::pair<std::string, std::string>>& parts) {
  std::vector<testing::RawZipEntry> entries;
  for (const auto& [name, text] : parts) {
    entries.push_back({name, testing::deflate_text(text), {}, {}});
  }
  return testing::raw_zip(entries);
}

// An OpenDocument file: the uncompressed "mimetype" entry first.
std::string opendocument(std::string_view type) {
  std::string file = "PK\x03\x04";
  file += std::string("\x0A\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 14);
  file += std::string(1, static_cast<char>(type.size())) + std::string(3, '\0');
  file += std::string(1, static_cast<char>(type.size())) + std::string(3, '\0');
  file += "\x08";
  file += std::string(1, '\0') + std::string(2, '\0');
  file += "mimetype";
  file += type;
  return file;
}

TEST(ListReaders, FilesOfOtherKindsAreNamed) {
  ScratchDir dir;
  const std::string reads =
      ", not a phone list; lists are read from .xlsx, .xls, .ods and .csv files, web pages (HTML "
      "tables) "
      "and Excel 2003 XML";
  const std::string word_rels =
      "<Relationships><Relationship Id=\"r\" Type=\"http://schemas.openxmlformats.org/"
      "officeDocument/2006/relationships/officeDocument\" Target=\"word/document.xml\"/>"
      "</Relationships>";
  const struct {
    const char* name;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"a.xlsx", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj", "is a PDF document" + reads},
      {"b.xlsx", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "is a PNG image" + reads},
      {"c.csv", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10), "is a JPEG image" + reads},
      {"d.csv",
       std::string("\xFF\xFE"
                   "1\0"
                   "3\0"
                   "8\0\r\0\n\0",
                   12),
       "is UTF-16 text (save it as CSV UTF-8)" + reads},
      {"e.csv", std::string("13800138000\n\0\0", 14), "is a file of unknown kind" + reads},
      // 0x80 begins no character in UTF-8 and none in GB18030.
      {"f.csv", "13800138000\n\x80\x80\n", "is a file of unknown kind" + reads},
      {"g.xlsx",
       zip_of({{"[Content_Types].xml", "<Types/>"},
               {"_rels/.rels", word_rels},
               {"word/document.xml", "<document/>"}}),
       "is a Word document (.docx)" + reads},
      {"h.xlsx", opendocument("application/vnd.oasis.opendocument.text"),
       "is an OpenDocument text (.odt)" + reads},
      {"i.xls", testing::compound_file({{u"WordDocument", std::string(600, 'w')}}),
       "is a Word 97-2003 document (.doc)" + reads},
      {"j.xls", testing::compound_file({{u"EncryptionInfo", "x"}, {u"EncryptedPackage", "y"}}),
       "is a document protected by a password" + reads},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    testing::write_file(path, c.bytes);
    EXPECT_EQ(refusal_of(path), path + ": " + c.reason);
  }
  EXPECT_EQ(refusal_of(dir.file("missing.csv")), dir.file("missing.csv") + ": no such file");
  EXPECT_EQ(refusal_of(dir.path().string()), dir.path().string() + ": is a folder");
}

// What a text list gives, byte for byte.
TEST(ListReaders, TextListsFollowTheirSeparatorQuotesAndLineEnds) {
  ScratchDir dir;
  const std::string long_field(kMaxCellTextBytes + 1, '1');
  const struct {
    const char* what;
    std::string bytes;
    std::vector<Expected> cells;
  } cases[] = {
      {"semicolon first", "138;a,b\n139,x;y\n", {{1, "138"}, {2, "139,x"}}},
      {"tab first", "138\tx;y\n139;z\tw\n", {{1, "138"}, {2, "139;z"}}},
      {"comma inside quotes does not decide", "\"1,2\";x\n\"3;4\";y\n", {{1, "1,2"}, {2, "3;4"}}},
      {"quotes, doubled quotes, line breaks inside",
       "\"13800138000\",a\n\"say \"\"hi\"\"\r\nthere\",b\r\n\"\",c\n",
       {{1, "13800138000"}, {2, "say \"hi\"\r\nthere"}}},
      {"CR, LF and CRLF; empty records count",
       "1\r2\n\n3\r\n\r\n4",
       {{1, "1"}, {2, "2"}, {4, "3"}, {6, "4"}}},
      {"kept as it stands (the phone list cleans it)",
       " 138 0013 8000 ,x\n'139\n",
       {{1, " 138 0013 8000 "}, {2, "'139"}}},
      {"no separator in the first record: comma", "138\n139,x\n", {{1, "138"}, {2, "139"}}},
      {"text after a closing quote", "\"138\"00,x\n", {{1, "13800"}}},
      // Its record ends with its line; the lines after it are records.
      {"a quote never closed", "1\n\"2,3\n4\n", {{1, "1"}, {2, "2"}, {3, "4"}}},
      {"a quote never closed in a later field",
       "138,\"x\n139,y\r\n140,z",
       {{1, "138"}, {2, "139"}, {3, "140"}}},
      {"a title line of one field does not decide",
       "名单\n138\tx,y\n139\tz\n",
       {{1, "名单"}, {2, "138"}, {3, "139"}}},
      {"a title with a comma does not decide",
       "名单,北京\n138;x\n139;z\n140;w\n",
       {{1, "名单,北京"}, {2, "138"}, {3, "139"}, {4, "140"}}},
      {"the split count must hold", "138,x;y\n139,x,y;z\n", {{1, "138,x"}, {2, "139,x,y"}}},
      {"sep= names it", "sep=;\n138;x,y\n139;x\n", {{1, "sep="}, {2, "138"}, {3, "139"}}},
      {"too long",
       long_field + ",x\n139\n",
       {{.row = 1, .text = "", .issue = Issue::kTooLong}, {2, "139"}}},
      {"UTF-8 BOM", "\xEF\xBB\xBF手机号,x\n138\n", {{1, "手机号"}, {2, "138"}}},
      {"GBK", "\xCA\xD6\xBB\xFA\xBA\xC5,x\n138\n", {{1, "手机号"}, {2, "138"}}},
      // Four-byte GB18030 (U+20000) and a GBK text that happens to hold bytes
      // valid in UTF-8 early on: the whole file decides.
      {"GB18030 four bytes", "\x95\x32\x82\x36\n138\n", {{1, "\xF0\xA0\x80\x80"}, {2, "138"}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("t" + std::to_string(++n) + ".csv");
    if (std::string_view(c.what) == "GB18030 four bytes" && !decodes_four_byte_gb18030()) {
      // Wine lacks code page 54936; GBK still decodes (the case above).
      std::printf("[ skipped  ] %s: this system lacks code page 54936 (GB18030)\n", c.what);
      continue;
    }
    testing::write_file(path, c.bytes);
    const ListCells list = read_list_cells(path);
    EXPECT_EQ(list.kind, "csv");
    expect_texts(list, c.cells);
  }
}

// A text list is read a piece at a time: a field, a quoted line break, a
// character of either encoding and a text at the length limit come out the
// same when the end of a piece cuts them (anywhere), and a byte that breaks
// the text just past it is named by its place in the file.
TEST(ListReaders, TextListsReadTheSameWhereverAPieceEnds) {
  ScratchDir dir;
  const std::string at_limit(kMaxCellTextBytes, '7');
  const struct {
    const char* what;
    std::string record;  // record 2
    Expected cell;
  } records[] = {
      {"a number", "13800138000,y\n", {2, "13800138000"}},
      {"UTF-8 text", "手机13800138000,y\n", {2, "手机13800138000"}},
      {"GBK text",
       "\xCA\xD6\xBB\xFA"
       "13800138000,y\n",
       {2, "手机13800138000"}},
      {"a quoted line break", "\"a\r\nb\",z\n", {2, "a\r\nb"}},
      {"a text at the limit", at_limit + ",z\n", {2, at_limit}},
      {"a text past the limit",
       at_limit + "7,z\n",
       {.row = 2, .text = "", .issue = Issue::kTooLong}},
  };
  int n = 0;
  // The sizes the reader reads in: the first piece, which decides the
  // separator, and every other.
  for (const std::size_t piece : {std::size_t{64} << 10, std::size_t{1} << 20}) {
    for (const auto& r : records) {
      for (const std::size_t cut : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5},
                                    std::size_t{12}, r.record.size() - 1}) {
        SCOPED_TRACE(std::string(r.what) + ", " + std::to_string(cut) + " bytes before " +
                     std::to_string(piece));
        // Record 1 ends `cut` bytes before the end of the piece.
        const std::string first = "0," + std::string(piece - cut - 3, 'x') + "\n";
        const std::string path = dir.file("p" + std::to_string(++n) + ".csv");
        testing::write_file(path, first + r.record + "13900139000\n");
        expect_texts(read_list_cells(path), {{1, "0"}, r.cell, {3, "13900139000"}});
      }
    }
    const std::string path = dir.file("bad" + std::to_string(piece) + ".csv");
    testing::write_file(path, "0," + std::string(piece - 3, 'x') + "\n\x80\n");
    EXPECT_EQ(refusal_of(path), path + ": is neither UTF-8 nor GB18030 text (byte " +
                                    std::to_string(piece + 1) + ")");
  }
}

// A quote never closed is named with how many lines it would have taken.
TEST(ListReaders, UnclosedQuotesAreNamedWithTheLinesTheyWouldTake) {
  ScratchDir dir;
  const struct {
    std::string bytes;
    std::vector<std::pair<std::size_t, std::size_t>> quotes;  // record, lines
  } cases[] = {
      {"1\n\"2,3\n4\n", {{2, 1}}},
      {"1\r\n\"2\r\n3\r\n4", {{2, 2}}},
      {"\"1\n2\n", {{1, 1}}},
      // A quote on the last line takes no line after it: its record ends the file.
      {"1\n\"2", {}},
      {"\"1\"\n2\n\"3\"\n", {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::string path = dir.file("q" + std::to_string(++n) + ".csv");
    testing::write_file(path, c.bytes);
    const ListCells list = read_list_cells(path);
    std::vector<std::pair<std::size_t, std::size_t>> quotes;
    for (const auto& quote : list.unclosed_quotes) quotes.emplace_back(quote.record, quote.lines);
    EXPECT_EQ(quotes, c.quotes);
  }
}

TEST(ListReaders, TextThatIsNeitherEncodingIsRefusedNamingTheByte) {
  ScratchDir dir;
  const std::string text(5000, '1');
  const struct {
    std::string bytes;
    std::string reason;
  } cases[] = {
      // Past the 4 KiB that decide the kind.
      {text + "\n\x80\n", "is neither UTF-8 nor GB18030 text (byte 5002)"},
      {"\xEF\xBB\xBF"
       "138\n\xCA\xD6\n",
       "begins with a UTF-8 mark but byte 9 is not UTF-8"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = dir.file("bad" + std::to_string(++n) + ".csv");
    testing::write_file(path, c.bytes);
    EXPECT_EQ(refusal_of(path), path + ": " + c.reason);
  }
}

// Workbook streams made record by record: what freexl reads, and what it
// drops that the scan gives back.
TEST(ListReaders, XlsReadsColumnAOfTheFirstWorksheet) {
  ScratchDir dir;
  const std::string path = dir.file("list.xls");
  const std::string first = testing::biff_dimension(4, 2) +
                            testing::biff_number(0, 0, 13800138000) +
                            testing::biff_number(0, 1, 1) + testing::biff_label(1, 0, "138 0013") +
                            testing::biff_number(3, 0, 0.25);
  const std::string second = testing::biff_dimension(1, 1) + testing::biff_number(0, 0, 9);
  testing::write_file(
      path, testing::compound_file({{u"Workbook", testing::biff_workbook({first, second})}}));
  const ListCells list = read_list_cells(path);
  EXPECT_EQ(list.kind, "xls");
  EXPECT_EQ(list.sheet_name, "Sheet1");
  expect_texts(list, {{1, "13800138000"}, {2, "138 0013"}, {4, "0.25"}});
}

// A number cell (XF 15) shown through a date format reads as its date, in
// .xls as in .xlsx: the built-in ones, East Asian ones included (27 to 36,
// 50 to 58), and a custom code's first section with y, m, d, h or s outside
// quotes, brackets and the character after \, _ or *.
TEST(ListReaders, XlsNumbersInADateFormatAreDates) {
  struct Case {
    std::uint16_t format;
    std::string code;  // a FORMAT record's, when not empty
    std::string text;
  };
  const std::vector<Case> cases = {
      {14, "", "2024-05-06"},           {31, "", "2024-05-06"}, {36, "", "2024-05-06"},
      {52, "", "2024-05-06"},           {58, "", "2024-05-06"}, {37, "", "45418"},
      {164, "yyyy\"d\"", "2024-05-06"}, {164, "0\\d", "45418"}, {164, "0_d", "45418"},
      {164, "0;[Red]d", "45418"},
  };
  ScratchDir dir;
  int n = 0;
  for (const auto& c : cases) {
    std::string globals;
    if (!c.code.empty()) {
      std::string body(5, '\0');
      testing::put_u16(body, 0, c.format);
      testing::put_u16(body, 2, static_cast<std::uint16_t>(c.code.size()));
      globals += testing::biff_record(0x041E, body + c.code);
    }
    std::string xf(20, '\0');
    testing::put_u16(xf, 2, c.format);
    for (int i = 0; i < 16; ++i) globals += testing::biff_record(0x00E0, xf);
    const std::string path = dir.file("date" + std::to_string(++n) + ".xls");
    const std::string sheet = testing::biff_number(0, 0, 45418);
    testing::write_file(
        path, testing::compound_file({{u"Workbook", testing::biff_workbook({sheet}, globals)}}));
    SCOPED_TRACE(c.format);
    expect_texts(read_list_cells(path), {{1, c.text}});
  }
}

// A shared string is kept up to what a cell holds, whatever its characters
// (one that is just U+0001 too); one longer is marked too long.
TEST(ListReaders, XlsSharedStringsAreKeptUpToTheCellLimit) {
  ScratchDir dir;
  const std::string path = dir.file("sst.xls");
  const auto latin1 = [](const std::string& text) {
    std::string bytes(3, '\0');
    testing::put_u16(bytes, 0, static_cast<std::uint16_t>(text.size()));
    return bytes + text;
  };
  const auto label_sst = [](std::uint16_t row, std::uint32_t index) {
    std::string body(10, '\0');
    testing::put_u16(body, 0, row);
    testing::put_u32(body, 6, index);
    return testing::biff_record(0x00FD, body);
  };
  const std::string longest(kMaxCellTextBytes, '9');
  std::string sst(8, '\0');
  testing::put_u32(sst, 0, 3);
  testing::put_u32(sst, 4, 3);
  sst += latin1("\x01") + latin1(longest) + latin1(longest + "9");
  const std::string sheet =
      testing::biff_record(0x00FC, sst) + label_sst(0, 0) + label_sst(1, 1) + label_sst(2, 2);
  testing::write_file(path,
                      testing::compound_file({{u"Workbook", testing::biff_workbook({sheet})}}));
  expect_texts(read_list_cells(path),
               {{1, "\x01"}, {2, longest}, {.row = 3, .text = "", .issue = Issue::kTooLong}});
}

// What the .xls reader refuses, in its own words: no compound file (the
// reader called without the kind being told from the bytes), damage, a
// password, an Excel before 95, a compound file holding no workbook.
TEST(ListReaders, XlsRefusalsNameTheReason) {
  ScratchDir dir;
  const std::string sheet = testing::biff_dimension(1, 1) + testing::biff_number(0, 0, 13800138000);
  std::string big_sectors =
      testing::compound_file({{u"Workbook", testing::biff_workbook({sheet})}});
  testing::put_u16(big_sectors, 30, 10);
  std::string excel4 = testing::biff_workbook({sheet});
  testing::put_u16(excel4, 4, 0x0400);
  const struct {
    const char* name;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"text.xls", std::string(600, '1'), "damaged .xls workbook (not a compound file)"},
      {"sectors.xls", big_sectors, "damaged .xls workbook (sector size 2^10)"},
      {"password.xls",
       testing::compound_file(
           {{u"Workbook", testing::biff_workbook(
                              {testing::biff_record(0x002F, std::string(6, '\x01')) + sheet})}}),
       "the .xls workbook is protected by a password; save it without one"},
      {"excel4.xls", testing::compound_file({{u"Workbook", excel4}}),
       "is an Excel workbook older than Excel 95; save it as .xlsx or .xls"},
      {"other.xls", testing::compound_file({{u"Contents", std::string(600, 'c')}}),
       "is a compound document that holds no workbook, not a phone list; lists are read from "
       ".xlsx, .xls, .ods and .csv files, web pages (HTML tables) and Excel 2003 XML"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    testing::write_file(path, c.bytes);
    try {
      read_xls_cells(path);
      ADD_FAILURE() << "read";
    } catch (const ListError& error) {
      EXPECT_EQ(std::string(error.what()), path + ": " + c.reason);
    }
  }
}

// Every reader refuses through one error that keeps the file and the reason
// apart, and names the file once.
TEST(ListReaders, RefusalsKeepTheFileAndTheReasonApart) {
  ScratchDir dir;
  const struct {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"none.xlsx", "", "no such file"},
      {"page.html", "<html><body><p>13800138000</p></body></html>",
       "is a web page that holds no table"},
      {"book.xml",
       "<?xml version=\"1.0\"?><Workbook "
       "xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"></Workbook>",
       "no worksheet"},
      {"damaged.xlsx",
       zip_of(
           {{"[Content_Types].xml", "<Types/>"},
            {"_rels/.rels",
             "<Relationships><Relationship Id=\"r\" Type=\"http://schemas.openxmlformats.org/"
             "officeDocument/2006/relationships/officeDocument\" "
             "Target=\"xl/workbook.xml\"/></Relationships>"},
            {"xl/workbook.xml",
             "<workbook xmlns:r=\"r\"><sheets><sheet name=\"S\" r:id=\"s\"/></sheets></workbook>"},
            {"xl/_rels/workbook.xml.rels",
             "<Relationships><Relationship Id=\"s\" Type=\"http://schemas.openxmlformats.org/"
             "officeDocument/2006/relationships/worksheet\" "
             "Target=\"worksheets/sheet1.xml\"/></Relationships>"},
            {"xl/worksheets/sheet1.xml",
             "<worksheet><sheetData><row><c r=\"A1\" t=\"q\"><v>1</v></c></row></sheetData>"
             "</worksheet>"}}),
       "damaged part xl/worksheets/sheet1.xml (cell A1: unknown cell type \"q\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    if (!c.bytes.empty()) testing::write_file(path, c.bytes);
    try {
      read_list_cells(path);
      ADD_FAILURE() << "read";
    } catch (const ListError& error) {
      EXPECT_EQ(error.path(), path);
      EXPECT_EQ(error.reason(), c.reason);
      EXPECT_EQ(std::string(error.what()), path + ": " + c.reason);
    }
  }
}

// The date a serial stands for, the same for the .xlsx and the .xls reader:
// the 1900 system's phantom 29 February, the 1904 system, a time rounded to
// the second, and serials no date has (such a cell reads as a number).
TEST(ListReaders, DateSerialsGiveTheDateAWorkbookShows) {
  const struct {
    double serial;
    bool date1904;
    std::optional<std::string> text;
  } cases[] = {
      {1, false, "1900-01-01"},
      {59, false, "1900-02-28"},
      {61, false, "1900-03-01"},
      {45418, false, "2024-05-06"},
      {45418.5, false, "2024-05-06 12:00:00"},
      {45418.25 + 0.4 / 86400, false, "2024-05-06 06:00:00"},
      {45418.999999, false, "2024-05-07"},
      {0, true, "1904-01-01"},
      {43956, true, "2024-05-06"},
      {2958465, false, "9999-12-31"},
      {2958466, false, std::nullopt},
      {-1, false, std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serial);
    EXPECT_EQ(date_serial_text(c.serial, c.date1904), c.text);
  }
}

}  // namespace
}  // namespace offerscan
