/*
 * Checks the package reader against ready-made workbooks and against zips built on the spot. The
 * package tests open a file by path and compare the resolved part names, the raw and inflated
 * bytes, or the exact error text with what is expected; some go through read_phone_list, so its
 * handling of package errors is covered too. Zips come from one helper that writes a list of
 * parts, with a second on top that wraps a sheet in the parts a workbook needs. The last test
 * touches no file: it feeds a sheet's text to scan_sheet in pieces of several sizes and expects
 * the same byte offsets.
 */
#include "platform/xlsx/xlsx_package.h"

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <deque>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/lists/list_cells.h"
#include "support/scratch_dir.h"

namespace offerscan {
namespace {

namespace fs = std::filesystem;
using Parts = std::vector<std::pair<std::string, std::string>>;

std::string fixture(const std::string& name) {
  return std::string(OFFERSCAN_FIXTURES_DIR) + "/" + name;
}

// GoogleTest constructs a new object per test, so the tests do not share a scratch directory.
// Within one test a file name may be used again, and the later zip replaces the earlier.
class XlsxPackageTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running; with an empty path the zips would land
  // in the working directory.
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  // A zip written by libzip, each part deflated.
  std::string make_zip(const std::string& name, const Parts& parts) {
    const std::string path = (dir_ / name).string();
    int code = 0;
    // ZIP_TRUNCATE drops what an existing file holds. The spelling test relies on it, as it writes
    // t.xlsx once per target.
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    EXPECT_NE(archive, nullptr);
    // A deque leaves its elements in place on push_back, so pointers already handed to libzip stay
    // valid. A vector could move the strings as it grows.
    std::deque<std::string> keep;  // libzip reads the buffers at zip_close
    for (const auto& [part, text] : parts) {
      keep.push_back(text);
      // The final 0 tells libzip not to free the buffer; it still belongs to keep.
      zip_source_t* source = zip_source_buffer(archive, keep.back().data(), keep.back().size(), 0);
      const zip_int64_t index = zip_file_add(archive, part.c_str(), source, ZIP_FL_ENC_UTF_8);
      EXPECT_GE(index, 0);
      zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
    }
    // Parts are compressed and written only here, so errors in reading the sources or writing the
    // file show up at this call.
    EXPECT_EQ(zip_close(archive), 0);
    return path;
  }

  // The smallest workbook: one sheet, optional shared strings, text before <workbook>.
  std::string make_workbook(const std::string& name, const std::string& sheet,
                            const std::string& shared_strings = "",
                            const std::string& workbook_extra = "") {
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    // The parts form the chain a reader follows: the root relationships name the workbook, the
    // workbook's sheet carries rId1, and the workbook's own relationships turn rId1 into
    // worksheets/sheet1.xml, relative to xl/.
    Parts parts = {
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             rel +
             "/officeDocument\" Target=\"xl/workbook.xml\"/>"
             "</Relationships>"},
        {"xl/workbook.xml", workbook_extra + "<workbook xmlns:r=\"" + rel +
                                "\"><sheets><sheet name=\"S\" r:id=\"rId1\"/>"
                                "</sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships><Relationship Id=\"rId1\" Type=\"" + rel +
             "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" +
             rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", sheet},
    };
    // An empty string means no such part, not an empty one. The rId2 relationship is written
    // regardless and then points at an entry the zip does not have.
    if (!shared_strings.empty()) parts.push_back({"xl/sharedStrings.xml", shared_strings});
    return make_zip(name, parts);
  }

  // Must stay declared before dir_: members are initialised in declaration order, and dir_ refers
  // to the path taken from this object.
  testing::ScratchDir scratch_;
  const fs::path& dir_ = scratch_.path();
};

// Returns a marker when nothing is thrown, so a missing error appears as a readable mismatch.
// Other exception types pass through and fail the test by themselves.
std::string error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const SpreadsheetError& error) {
    return error.what();
  }
  return "(no error)";
}

// With t="s" the value 0 is an index into the shared strings, not text, so the cell reads as the
// first <si>.
const char kSheet[] =
    "<worksheet><sheetData><row><c t=\"s\"><v>0</v></c></row></sheetData></worksheet>";

TEST_F(XlsxPackageTest, ResolvesTheStructureThroughRelationships) {
  const XlsxPackage rich = XlsxPackage::open(fixture("reader_rich.xlsx"));
  EXPECT_EQ(rich.workbook_part(), "xl/workbook.xml");
  ASSERT_EQ(rich.sheets().size(), 2u);
  EXPECT_EQ(rich.sheets()[0].name, "Phones");
  // The first sheet lives in zz.xml and the second in sheet1.xml, so neither file names nor their
  // order can stand in for the relationships.
  EXPECT_EQ(rich.sheets()[0].part, "xl/worksheets/zz.xml");
  EXPECT_EQ(rich.sheets()[1].part, "xl/worksheets/sheet1.xml");
  EXPECT_TRUE(rich.sheets()[0].is_worksheet);
  EXPECT_EQ(rich.active_tab(), 0u);  // activeTab="7" names no sheet: taken as 0
  EXPECT_EQ(rich.shared_strings_part(), std::optional<std::string>("xl/sharedStrings.xml"));

  const XlsxPackage strict = XlsxPackage::open(fixture("reader_strict.xlsx"));
  ASSERT_EQ(strict.sheets().size(), 2u);
  EXPECT_FALSE(strict.sheets()[0].is_worksheet);  // the chartsheet
  EXPECT_EQ(strict.sheets()[1].part, "xl/worksheets/sheet1.xml");
  EXPECT_EQ(strict.active_tab(), 1u);

  const XlsxPackage prefixed = XlsxPackage::open(fixture("reader_prefixed.xlsx"));
  EXPECT_EQ(prefixed.sheets().at(0).part, "xl/worksheets/sheet1.xml");
  EXPECT_FALSE(prefixed.shared_strings_part().has_value());
  EXPECT_TRUE(prefixed.has_entry("xl/workbook.xml"));
  EXPECT_FALSE(prefixed.has_entry("xl/styles.xml"));
}

// Every spelling a producer uses for the same sheet part resolves to the
// entry's own name.
TEST_F(XlsxPackageTest, ResolvesEverySpellingOfATarget) {
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  // Relative targets start from xl/, the workbook's folder, so "../xl/worksheets/sheet1.xml"
  // climbs to the root and comes back. "%31" decodes to "1". In the last spelling the fragment has
  // to go before dot segments are folded: folding first would take "sheet1.xml#a" away with the
  // ".." and leave "worksheets/b".
  for (const std::string target :
       {"worksheets/sheet1.xml", "/xl/worksheets/sheet1.xml", "./worksheets//sheet1.xml",
        "../xl/worksheets/sheet1.xml", "worksheets/x/../sheet1.xml", "worksheets\\sheet1.xml",
        "worksheets/sheet%31.xml", "WORKSHEETS/Sheet1.XML", "worksheets/sheet1.xml#a/../b"}) {
    SCOPED_TRACE(target);
    // The relationship types here have only the ending of the usual URIs, and the structure must
    // resolve all the same.
    const std::string path = make_zip(
        "t.xlsx",
        {{"_rels/.rels",
          "<Relationships><Relationship Id=\"r\" Type=\"x/officeDocument\" "
          "Target=\"xl/workbook.xml\"/></Relationships>"},
         {"xl/workbook.xml", "<workbook xmlns:r=\"" + rel +
                                 "\"><sheets><sheet name=\"S\" r:id=\"r1\"/></sheets></workbook>"},
         {"xl/_rels/workbook.xml.rels",
          "<Relationships><Relationship Id=\"r1\" "
          "Type=\"x/worksheet\" Target=\"" +
              target + "\"/></Relationships>"},
         {"xl/worksheets/sheet1.xml", kSheet}});
    EXPECT_EQ(XlsxPackage::open(path).sheets().at(0).part, "xl/worksheets/sheet1.xml");
  }
}

TEST_F(XlsxPackageTest, RawEntriesInflateToTheEntries) {
  const XlsxPackage package = XlsxPackage::open(fixture("reader_xlsxwriter.xlsx"));
  for (std::size_t i = 0; i < package.entry_count(); ++i) {
    const RawEntry raw = package.read_raw_entry(i);
    const std::string inflated = package.read_entry(package.entry_name(i));
    SCOPED_TRACE(raw.name);
    // Size and CRC describe the inflated bytes, not the compressed ones in raw.data.
    EXPECT_EQ(raw.size, inflated.size());
    EXPECT_EQ(raw.crc, crc32(0, reinterpret_cast<const Bytef*>(inflated.data()),
                             static_cast<uInt>(inflated.size())));
    // Sized to the full result up front so that a single inflate call can finish.
    std::string out(inflated.size(), '\0');
    if (raw.method == ZIP_CM_STORE) {
      out = raw.data;
    } else {
      ASSERT_EQ(raw.method, ZIP_CM_DEFLATE);
      z_stream stream{};
      // Negative window bits select bare deflate data, which is how a zip stores it; with a
      // positive value zlib would look for its own header and fail.
      ASSERT_EQ(inflateInit2(&stream, -MAX_WBITS), Z_OK);
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data.data()));
      stream.avail_in = static_cast<uInt>(raw.data.size());
      stream.next_out = reinterpret_cast<Bytef*>(out.data());
      stream.avail_out = static_cast<uInt>(out.size());
      // Z_STREAM_END means the stream was complete and fitted in the buffer; cut-off data or a
      // larger result gives another code.
      EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
      inflateEnd(&stream);
    }
    EXPECT_EQ(out, inflated);
  }
}

TEST_F(XlsxPackageTest, RefusesHostileFiles) {
  Parts many;
  // One entry more than the limit of 1000.
  for (int i = 0; i < 1001; ++i) many.push_back({"f" + std::to_string(i), ""});
  const std::string too_many = make_zip("many.xlsx", many);

  // 2 MiB of blanks deflate to a few KiB: far past 100:1.
  const std::string bomb = make_workbook(
      "bomb.xlsx", "<worksheet>" + std::string(2 << 20, ' ') + "<sheetData/></worksheet>");
  // The entity b would expand to only 8 x 10 = 80 letters, so the declaration itself must trigger
  // the refusal, not the size.
  const std::string sst_dtd = make_workbook(
      "dtd.xlsx", kSheet,
      "<!DOCTYPE sst [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
      "<sst><si><t>&b;</t></si></sst>");
  const std::string workbook_dtd =
      make_workbook("wbdtd.xlsx", kSheet, "", "<!DOCTYPE workbook SYSTEM \"file:///etc/passwd\">");
  // The bytes are plain ASCII and would decode as UTF-8; the declared encoding alone must cause
  // the refusal.
  const std::string sheet_gbk = make_workbook(
      "gbk.xlsx", "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<worksheet><sheetData/></worksheet>");
  const std::string workbook_gbk =
      make_workbook("wbgbk.xlsx", kSheet, "", "<?xml version=\"1.0\" encoding=\"GBK\"?>\n");
  // The explicit length keeps the NUL bytes. Built from the literal alone, the string would end at
  // the first NUL, after 3 bytes instead of 10.
  const std::string sheet_utf16 =
      make_workbook("utf16.xlsx", std::string("\xFF\xFE<\0w\0/\0>\0", 10));
  const std::string escape = make_zip(
      "escape.xlsx",
      {{"_rels/.rels",
        "<Relationships><Relationship Id=\"a\" Type=\"x/officeDocument\" Target=\"../../w.xml\"/>"
        "</Relationships>"}});

  const std::string sheet = "xl/worksheets/sheet1.xml";
  const std::pair<std::string, std::string> cases[] = {
      {too_many, "too many entries (1001, at most 1000)"},
      {bomb, "part " + sheet + " inflates more than 100:1"},
      {sst_dtd, "part xl/sharedStrings.xml declares a DTD"},
      {workbook_dtd, "part xl/workbook.xml declares a DTD"},
      {sheet_gbk, "part " + sheet + " is not UTF-8"},
      {workbook_gbk, "part xl/workbook.xml is not UTF-8"},
      {sheet_utf16, "part " + sheet + " is not UTF-8"},
      {escape, "damaged part _rels/.rels (target ../../w.xml lies outside the package)"},
  };
  for (const auto& [path, reason] : cases) {
    EXPECT_EQ(error_of([&] { read_phone_list(path); }), path + ": " + reason);
  }
  // The limits hold for every read, not only the phone list's.
  EXPECT_EQ(error_of([&] { XlsxPackage::open(bomb).read_entry(sheet); }),
            bomb + ": part " + sheet + " inflates more than 100:1");
}

TEST_F(XlsxPackageTest, ReadsAWorkbookWrittenWithLibzip) {
  // The lower-case encoding name must be accepted. Cell value 0 picks the first shared string,
  // "x".
  const std::string path = make_workbook(
      "ok.xlsx", kSheet, "<?xml version=\"1.0\" encoding=\"utf-8\"?><sst><si><t>x</t></si></sst>");
  EXPECT_EQ(read_phone_list(path), std::vector<std::string>{"x"});
  EXPECT_EQ(error_of([&] { XlsxPackage::open(path).read_entry("xl/none.xml"); }),
            path + ": missing part xl/none.xml");
}

// The spans the workbook splices at are byte offsets into the part as stored:
// they must not move with how the inflated bytes arrive, one at a time or
// across the parser's buffer being shifted on a long sheet, nor with a BOM or
// a tag that follows the span at once.
TEST(SheetScanner, FindsTheSameSpansWhateverTheChunks) {
  const std::string rows(3000, ' ');
  struct Case {
    std::string xml;
    std::string dimension;  // the element as written; "" for none
    std::string data_end;   // what the part holds from data_end on
  };
  // The cases cover a prefixed, self-closing sheetData; a BOM, an entity and spaces inside the
  // tags; and a ">" within an attribute value. "&lt;" takes four bytes for one character, so
  // offsets counted in decoded text would drift. In the last case the dimension follows sheetData
  // and must not be reported.
  const Case cases[] = {
      {"<x:worksheet xmlns:x=\"m\"><x:dimension ref=\"A1\"/><x:sheetData/></x:worksheet>",
       "<x:dimension ref=\"A1\"/>", "/></x:worksheet>"},
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<worksheet><dimension  ref=\"A1:B2\" ></dimension>" +
           rows + "<sheetData><row r=\"2\"><c r=\"B2\" t=\"inlineStr\"><is><t>a&lt;b</t></is></c>" +
           "</row>" + rows + rows + "</sheetData  ><pageMargins left=\"0.7\"/></worksheet>",
       "<dimension  ref=\"A1:B2\" ></dimension>", "</sheetData  ><pageMargins"},
      {"<worksheet><sheetData x=\"a>b\"\n/>" + rows + "<dimension ref=\"A1\"/></worksheet>", "",
       "/>" + rows + "<dimension"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml.substr(0, 60));
    // The full length gives a single chunk. At 4096 only the second case is split, as its 9000
    // blanks alone span more than two chunks.
    for (const std::size_t size :
         {c.xml.size(), std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
      const SheetLayout got = scan_sheet("sheet.xml", [&](const auto& sink) {
        for (std::size_t at = 0; at < c.xml.size(); at += size) {
          sink(std::string_view(c.xml).substr(at, size));
        }
      });
      // data_end points at the start of the closing "/>" or "</sheetData", not past it. Only as
      // many bytes as the expected text has are compared.
      EXPECT_EQ(c.xml.compare(got.data_end, c.data_end.size(), c.data_end), 0) << size;
      EXPECT_EQ(got.data_self_closing, c.data_end.starts_with("/>")) << size;
      ASSERT_EQ(got.dimension.has_value(), !c.dimension.empty()) << size;
      if (got.dimension) {
        // The span is half-open and covers the whole element, including a separate end tag as in
        // the second case.
        EXPECT_EQ(c.xml.substr(got.dimension->begin, got.dimension->end - got.dimension->begin),
                  c.dimension)
            << size;
      }
    }
  }
}

}  // namespace
}  // namespace offerscan
