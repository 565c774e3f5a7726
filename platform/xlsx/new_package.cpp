#include "platform/xlsx/new_package.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <string_view>

namespace offerscan {
namespace {

constexpr const char* kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// The default namespace of the workbook, styles and worksheet parts.
constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Serves twice: as the namespace behind the r: prefix, and as the stem of relationship types, to
// which "/worksheet", "/styles" and the like are appended.
constexpr const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// From the count of seconds alone (no gmtime_r, which Windows lacks).
std::string w3cdtf(std::time_t t) {
  using namespace std::chrono;
  const sys_seconds at{seconds{t}};
  // floor rounds towards the past, so the time of day stays within 0 to 24 hours even before 1970:
  // -1 gives 1969-12-31T23:59:59Z, where truncation would leave a negative time on 1970-01-01.
  const auto day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss time{at - day};
  char buf[80];  // room for any value the types allow, which -Wformat-truncation counts
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02ld:%02ld:%02ldZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                static_cast<long>(time.seconds().count()));
  return buf;
}

// With a header row, row 1 frozen above the scrolling pane and the cursor in
// the first cell below it.
std::string sheet_view(const std::vector<HeaderColumn>* header) {
  if (header == nullptr) return "<sheetView tabSelected=\"1\" workbookViewId=\"0\"/>";
  return "<sheetView tabSelected=\"1\" workbookViewId=\"0\">"
         "<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"
         "<selection pane=\"bottomLeft\" activeCell=\"A2\" sqref=\"A2\"/>"
         "</sheetView>";
}

// The <cols> element for the columns that have a width; "" when none has.
std::string columns(const std::vector<HeaderColumn>* header) {
  if (header == nullptr) return "";
  std::string cols;
  for (std::size_t i = 0; i < header->size(); ++i) {
    // 255 characters is the widest column spreadsheet programs accept.
    const double width = std::min((*header)[i].width, 255.0);
    if (!(width > 0)) continue;
    char number[32];
    const auto end = std::to_chars(number, number + sizeof number, width).ptr;
    const std::string n = std::to_string(i + 1);
    cols += "<col min=\"" + n + "\" max=\"" + n + "\" width=\"" + std::string(number, end) +
            "\" customWidth=\"1\"/>";
  }
  return cols.empty() ? "" : "<cols>" + cols + "</cols>";
}

// The content type of `part`, one of the Office Open XML family.
std::string override_of(std::string_view part, std::string_view type) {
  return "<Override PartName=\"/" + std::string(part) +
         "\" ContentType=\"application/vnd.openxmlformats-" + std::string(type) + "\"/>";
}

// A relationships part of (Id, Type, Target) triples.
std::string relationships(std::initializer_list<std::array<std::string, 3>> links) {
  std::string out = std::string(kDecl) +
                    "<Relationships "
                    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const auto& [id, type, target] : links) {
    out += "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"/>";
  }
  return out + "</Relationships>";
}

}  // namespace

std::vector<std::pair<std::string, std::string>> new_package_parts(
    std::time_t created, const std::vector<HeaderColumn>* header) {
  std::string when = w3cdtf(created);
  return {
      {"[Content_Types].xml",
       std::string(kDecl) +
           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" "
           "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>" +
           override_of("xl/workbook.xml", "officedocument.spreadsheetml.sheet.main+xml") +
           override_of(kNewSheetPart, "officedocument.spreadsheetml.worksheet+xml") +
           override_of("xl/styles.xml", "officedocument.spreadsheetml.styles+xml") +
           override_of("docProps/core.xml", "package.core-properties+xml") +
           override_of("docProps/app.xml", "officedocument.extended-properties+xml") + "</Types>"},
      {"_rels/.rels",
       relationships({{"rId1", std::string(kRel) + "/officeDocument", "xl/workbook.xml"},
                      {"rId2",
                       "http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
                       "core-properties",
                       "docProps/core.xml"},
                      {"rId3", std::string(kRel) + "/extended-properties", "docProps/app.xml"}})},
      {"docProps/app.xml",
       std::string(kDecl) +
           "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
           "extended-properties\" xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/"
           "2006/docPropsVTypes\"><Application>offerscan</Application></Properties>"},
      {"docProps/core.xml",
       std::string(kDecl) +
           "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/"
           "metadata/core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:dcterms=\"http://purl.org/dc/terms/\" "
           "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
           "<dcterms:created xsi:type=\"dcterms:W3CDTF\">" +
           when +
           "</dcterms:created>"
           "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">" +
           when +
           "</dcterms:modified>"
           "</cp:coreProperties>"},
      {"xl/workbook.xml", std::string(kDecl) + "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" +
                              kRel +
                              "\">"
                              "<bookViews><workbookView activeTab=\"0\"/></bookViews>"
                              "<sheets><sheet name=\"" +
                              kNewSheetName +
                              "\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
                              "</workbook>"},
      {"xl/_rels/workbook.xml.rels",
       relationships({{"rId1", std::string(kRel) + "/worksheet", "worksheets/sheet1.xml"},
                      {"rId2", std::string(kRel) + "/styles", "styles.xml"}})},
      {"xl/styles.xml",
       std::string(kDecl) + "<styleSheet xmlns=\"" + kMain +
           "\">"
           "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/>"
           "</font><font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/>"
           "</font></fonts>"
           "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
           "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
           "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border>"
           "</borders>"
           "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
           "</cellStyleXfs>"
           "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
           "xfId=\"0\"/><xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
           "applyFont=\"1\"/></cellXfs>"
           "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
           "</cellStyles></styleSheet>"},
      {kNewSheetPart,
       std::string(kDecl) + "<worksheet xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
           "\">"
           "<dimension ref=\"A1\"/>"
           "<sheetViews>" +
           sheet_view(header) +
           "</sheetViews>"
           "<sheetFormatPr defaultRowHeight=\"15\"/>" +
           columns(header) +
           "<sheetData/>"
           "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
           "footer=\"0.3\"/>"
           "</worksheet>"},
  };
}

}  // namespace offerscan
