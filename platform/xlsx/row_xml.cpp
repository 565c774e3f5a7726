#include "platform/xlsx/row_xml.h"

#include <charconv>
#include <cmath>

#include "platform/error.h"
#include "platform/lang/message.h"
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
void append_cell_text_xml(std::string& out, std::string_view text) {
  const std::size_t from = out.size();
  append_ooxml_escapes(out, text);
  const std::size_t special = out.find_first_of("&<>\r", from);
  if (special == std::string::npos) return;
  const std::string encoded = out.substr(special);
  out.resize(special);
  for (const char c : encoded) {
    // A raw CR would be turned into LF by every XML parser.
    out += c == '&'    ? "&amp;"
           : c == '<'  ? "&lt;"
           : c == '>'  ? "&gt;"
           : c == '\r' ? "&#13;"
                       : std::string_view(&c, 1);
  }
}

// Writes a row's cells into `out`, and takes them back when a value cannot be stored.
class RowWriter {
 public:
  RowWriter(std::string& out, std::string_view prefix, std::uint32_t row, std::size_t values,
            std::uint32_t style)
      : out_(out),
        prefix_(prefix),
        row_(row),
        row_text_(std::to_string(row)),
        rollback_(out.size()) {
    if (row == 0 || row > kMaxRows) {
      throw SpreadsheetError(
          tr("row {0}: the sheet is full (at most {1} rows)", row_text_, kMaxRows));
    }
    if (values > kMaxColumns) {
      throw SpreadsheetError(
          tr("row {0}: {1} values, at most {2} fit in a row", row_text_, values, kMaxColumns));
    }
    if (style != 0) style_ = " s=\"" + std::to_string(style) + "\"";
    open("row");
    out_ += " r=\"";
    out_ += row_text_;
    out_ += "\">";
  }

  // An empty text writes no cell.
  void cell(std::uint32_t column, std::string_view text) {
    if (text.empty()) return;
    begin_cell(column);
    out_ += " t=\"inlineStr\">";
    open("is");
    out_ += '>';
    open("t");
    if (needs_preserve(text)) out_ += " xml:space=\"preserve\"";
    out_ += '>';
    append_cell_text_xml(out_, text);
    close("t");
    close("is");
    close("c");
  }

  void cell(std::uint32_t column, const CellValue& v) {
    if (const auto* s = std::get_if<std::string>(&v)) {
      // Empty text shows exactly like no cell; writing none keeps the
      // sheet's counts (COUNTA) honest.
      cell(column, std::string_view(*s));
    } else if (const auto* d = std::get_if<double>(&v)) {
      if (!std::isfinite(*d)) {
        throw SpreadsheetError(tr("cell {0}: the number {1} cannot be stored in a spreadsheet",
                                  column_letters(column) + row_text_, number_text(*d)));
      }
      value_cell(column, "", number_text(*d));
    } else if (const auto* n = std::get_if<std::int64_t>(&v)) {
      value_cell(column, "", number_text(*n));
    } else if (const auto* b = std::get_if<bool>(&v)) {
      value_cell(column, " t=\"b\"", *b ? "1" : "0");
    }
  }

  void end(UsedRange& used) {
    close("row");
    if (first_column_ != 0) {
      used.add(first_column_, row_);
      used.add(last_column_, row_);
    }
  }

  void undo() { out_.resize(rollback_); }

 private:
  // Begins the cell of 1-based `column`, its start tag left open.
  void begin_cell(std::uint32_t column) {
    open("c");
    out_ += " r=\"";
    out_ += column_letters(column);
    out_ += row_text_;
    out_ += '"';
    out_ += style_;
    if (first_column_ == 0) first_column_ = column;
    last_column_ = column;
  }
  void value_cell(std::uint32_t column, std::string_view type, std::string_view value) {
    begin_cell(column);
    out_ += type;
    out_ += '>';
    open("v");
    out_ += '>';
    out_ += value;
    close("v");
    close("c");
  }
  void open(std::string_view name) {
    out_ += '<';
    out_ += prefix_;
    out_ += name;
  }
  void close(std::string_view name) {
    out_ += "</";
    out_ += prefix_;
    out_ += name;
    out_ += '>';
  }

  std::string& out_;
  std::string_view prefix_;
  std::uint32_t row_;
  std::string row_text_;
  std::size_t rollback_;
  std::string style_;
  std::uint32_t first_column_ = 0;
  std::uint32_t last_column_ = 0;
};

}  // namespace

template <class Value>
void append_row_xml(std::string& out, std::string_view prefix, std::uint32_t row,
                    std::span<const Value> values, UsedRange& used, std::uint32_t style) {
  RowWriter writer(out, prefix, row, values.size(), style);
  try {
    for (std::size_t i = 0; i < values.size(); ++i) {
      writer.cell(static_cast<std::uint32_t>(i + 1), values[i]);
    }
  } catch (...) {
    writer.undo();
    throw;
  }
  writer.end(used);
}

template void append_row_xml(std::string&, std::string_view, std::uint32_t,
                             std::span<const CellValue>, UsedRange&, std::uint32_t);
template void append_row_xml(std::string&, std::string_view, std::uint32_t,
                             std::span<const std::string_view>, UsedRange&, std::uint32_t);

}  // namespace offerscan
