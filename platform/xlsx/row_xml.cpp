/*
 * Turns one row of cell values into worksheet XML and notes which columns received a cell. row_xml
 * checks the row number and the value count first, then walks the values in column order: text
 * passes through needs_preserve and cell_text_xml, numbers through number_text. Nothing is kept
 * between calls, and a value that cannot be stored throws before anything is returned, so a caller
 * that builds the row first can leave its sheet untouched on failure.
 */
#include "platform/xlsx/row_xml.h"

#include <charconv>
#include <cmath>

#include "platform/error.h"
#include "platform/xlsx/cell_ref.h"
#include "platform/xlsx/ooxml_text.h"

namespace offerscan {
namespace {

bool is_xml_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Readers collapse or trim white space unless told to keep it.
bool needs_preserve(std::string_view text) {
  // front() and back() are undefined on empty text, so this test comes first.
  if (text.empty()) return false;
  if (is_xml_space(text.front()) || is_xml_space(text.back())) return true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\t' || text[i] == '\n' || text[i] == '\r') return true;
    // A single inner space survives collapsing, a run does not: "a b" gives false, "a" and "b"
    // with two spaces between them give true.
    if (i > 0 && text[i] == ' ' && text[i - 1] == ' ') return true;
  }
  return false;
}

template <typename T>
std::string number_text(T value) {
  // 64 bytes hold any 64-bit integer or shortest-form double, so ec is not examined. to_chars
  // ignores the locale, so the decimal mark is a point everywhere.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof(buf), value);
  return std::string(buf, end);
}

// Text content escaped for XML, with characters XML 1.0 cannot carry written
// as _xHHHH_ escapes.
std::string cell_text_xml(std::string_view text) {
  std::string encoded = encode_ooxml_escapes(text);
  std::string out;
  out.reserve(encoded.size() + 16);
  // Going byte by byte is enough: in UTF-8 every byte of a multi-byte character is 0x80 or above,
  // so none can equal a markup character.
  for (char c : encoded) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      // A raw CR would be turned into LF by every XML parser.
      case '\r':
        out += "&#13;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

RowXml row_xml(std::string_view prefix, std::uint32_t row, const std::vector<CellValue>& values) {
  std::string p(prefix);
  std::string row_text = std::to_string(row);
  if (row == 0 || row > kMaxRows) {
    throw SpreadsheetError("row " + row_text + ": the sheet is full (at most " +
                           std::to_string(kMaxRows) + " rows)");
  }
  if (values.size() > kMaxColumns) {
    throw SpreadsheetError("row " + row_text + ": " + std::to_string(values.size()) +
                           " values, at most " + std::to_string(kMaxColumns) + " fit in a row");
  }
  RowXml out;
  out.xml = "<" + p + "row r=\"" + row_text + "\">";
  for (std::size_t i = 0; i < values.size(); ++i) {
    const CellValue& v = values[i];
    // Skipped values still use up their column: "Ann", "", 2.5 in row 7 give the cells A7 and C7,
    // and columns holds 1 and 3.
    auto column = static_cast<std::uint32_t>(i + 1);
    std::string ref = column_letters(column) + row_text;
    std::string cell;
    if (const auto* s = std::get_if<std::string>(&v)) {
      // Empty text shows exactly like no cell; writing none keeps the sheet's
      // counts (COUNTA) honest.
      if (s->empty()) continue;
      cell = "<" + p + "c r=\"" + ref + "\" t=\"inlineStr\"><" + p + "is><" + p + "t" +
             (needs_preserve(*s) ? " xml:space=\"preserve\"" : "") + ">" + cell_text_xml(*s) +
             "</" + p + "t></" + p + "is></" + p + "c>";
    } else if (const auto* d = std::get_if<double>(&v)) {
      if (!std::isfinite(*d)) {
        throw SpreadsheetError("cell " + ref + ": the number " + number_text(*d) +
                               " cannot be stored in a spreadsheet");
      }
      cell = "<" + p + "c r=\"" + ref + "\"><" + p + "v>" + number_text(*d) + "</" + p + "v></" +
             p + "c>";
    } else if (const auto* n = std::get_if<std::int64_t>(&v)) {
      cell = "<" + p + "c r=\"" + ref + "\"><" + p + "v>" + number_text(*n) + "</" + p + "v></" +
             p + "c>";
    } else if (const auto* b = std::get_if<bool>(&v)) {
      cell = "<" + p + "c r=\"" + ref + "\" t=\"b\"><" + p + "v>" + (*b ? "1" : "0") + "</" + p +
             "v></" + p + "c>";
    } else {
      continue;
    }
    out.xml += cell;
    out.columns.push_back(column);
  }
  out.xml += "</" + p + "row>";
  return out;
}

}  // namespace offerscan
