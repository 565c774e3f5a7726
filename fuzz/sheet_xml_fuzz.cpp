// Sheet XML bytes -> a minimal package around them (three shared strings, one
// sheet) -> the phone-list reader. The package is built with libzip for every
// input, so the mutations land in the XML rather than in the container.
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/lists/list_cells.h"

namespace {

// The parts refer to each other by name: this one leads to xl/workbook.xml, whose sheet names
// rId1, which the workbook's relationships turn into worksheets/sheet1.xml. Rename a part or an id
// and its partners and the add calls must follow.
constexpr std::string_view kRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";
constexpr std::string_view kWorkbook =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
constexpr std::string_view kWorkbookRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
    "Target=\"sharedStrings.xml\"/></Relationships>";
// Index 0 is one plain text, index 1 two runs that join to 1390013, and index 2 keeps its outer
// spaces around _x0031_, the format's escape for the digit 1.
constexpr std::string_view kSharedStrings =
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"3\" "
    "uniqueCount=\"3\"><si><t>13800138000</t></si><si><r><t>139</t></r><r><t>0013"
    "</t></r></si><si><t xml:space=\"preserve\"> _x0031_ </t></si></sst>";

void add(zip_t* archive, const char* name, std::string_view bytes) {
  // libzip keeps a pointer to the bytes and, with the last argument 0, does not free them; they
  // are read when the archive is closed, so they must live until zip_close returns.
  zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
  if (source == nullptr || zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8) < 0) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Writing an empty file is just the way to get the path; the archive opened below replaces it.
  const std::string path = offerscan::fuzz::scratch().file("");
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) std::abort();
  add(archive, "_rels/.rels", kRels);
  add(archive, "xl/workbook.xml", kWorkbook);
  add(archive, "xl/_rels/workbook.xml.rels", kWorkbookRels);
  add(archive, "xl/sharedStrings.xml", kSharedStrings);
  add(archive, "xl/worksheets/sheet1.xml",
      std::string_view(reinterpret_cast<const char*>(data), size));
  // The package reaches the disk only here, so the close must come before the reader opens the
  // path.
  if (zip_close(archive) != 0) std::abort();

  offerscan::fuzz::expect_only_errors([&] { offerscan::read_phone_list(path); });
  return 0;
}
