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
  if (text.empty()) return false;
  if (is_xml_space(text.front()) || is_xml_space(text.back())) return true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\t' || text[i] == '\n' || text[i] == '\r') return true;
    if (i > 0 && text[i] == ' ' && text[i - 1] == ' ') return true;
  }
  return false;
}

template <typename T>
std::string number_text(T value) {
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
}

// Writes a row's cells into `out`: `cell(i, start)` appends the cell of value
// i after its start tag's beginning `start` (`<c r="B7"` and the style) and
// returns false for a value that writes no cell.
class RowWriter {
 public:
  RowWriter(std::string& out, std::string_view prefix, std::uint32_t row, std::size_t values,
            std::uint32_t style)
      : out_(out), prefix_(prefix), row_(row), rollback_(out.size()) {
    auto [end, ec] = std::to_chars(row_text_, row_text_ + sizeof(row_text_), row);
    row_length_ = static_cast<std::size_t>(end - row_text_);
    if (row == 0 || row > kMaxRows) {
      throw SpreadsheetError(
          tr("row {0}: the sheet is full (at most {1} rows)", row_name(), kMaxRows));
    }
    if (values > kMaxColumns) {
      throw SpreadsheetError(
          tr("row {0}: {1} values, at most {2} fit in a row", row_name(), values, kMaxColumns));
    }
    if (style != 0) style_ = " s=\"" + std::to_string(style) + "\"";
    open("row");
    out_ += " r=\"";
    out_.append(row_text_, row_length_);
    out_ += "\">";
  }

  // The row's text, for messages.
  std::string row_name() const { return std::string(row_text_, row_length_); }

  // Begins the cell of 1-based `column`, its start tag left open.
  void begin_cell(std::uint32_t column) {
    open("c");
    out_ += " r=\"";
    char letters[4];
    std::size_t n = 0;
    for (std::uint32_t c = column; c > 0; c = (c - 1) / 26) {
      letters[n++] = static_cast<char>('A' + (c - 1) % 26);
    }
    while (n > 0) out_ += letters[--n];
    out_.append(row_text_, row_length_);
    out_ += '"';
    out_ += style_;
  }

  void text_cell(std::uint32_t column, std::string_view text) {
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
    wrote(column);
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
    wrote(column);
  }

  // The cell reference of 1-based `column` in this row, for messages.
  std::string ref(std::uint32_t column) const {
    return column_letters(column) + std::string(row_text_, row_length_);
  }

  void end(UsedRange& used) {
    close("row");
    if (first_column_ != 0) {
      used.add(first_column_, row_);
      used.add(last_column_, row_);
    }
  }

  // Takes back what was written, when a value cannot be stored.
  void undo() { out_.resize(rollback_); }

 private:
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
  void wrote(std::uint32_t column) {
    if (first_column_ == 0) first_column_ = column;
    last_column_ = column;
  }

  std::string& out_;
  std::string_view prefix_;
  std::uint32_t row_;
  std::size_t rollback_;
  char row_text_[16];
  std::size_t row_length_ = 0;
  std::string style_;
  std::uint32_t first_column_ = 0;
  std::uint32_t last_column_ = 0;
};

}  // namespace

void append_row_xml(std::string& out, std::string_view prefix, std::uint32_t row,
                    std::span<const CellValue> values, UsedRange& used, std::uint32_t style) {
  RowWriter writer(out, prefix, row, values.size(), style);
  try {
    for (std::size_t i = 0; i < values.size(); ++i) {
      const CellValue& v = values[i];
      const auto column = static_cast<std::uint32_t>(i + 1);
      if (const auto* s = std::get_if<std::string>(&v)) {
        // Empty text shows exactly like no cell; writing none keeps the
        // sheet's counts (COUNTA) honest.
        if (!s->empty()) writer.text_cell(column, *s);
      } else if (const auto* d = std::get_if<double>(&v)) {
        if (!std::isfinite(*d)) {
          throw SpreadsheetError(tr("cell {0}: the number {1} cannot be stored in a spreadsheet",
                                    writer.ref(column), number_text(*d)));
        }
        writer.value_cell(column, "", number_text(*d));
      } else if (const auto* n = std::get_if<std::int64_t>(&v)) {
        writer.value_cell(column, "", number_text(*n));
      } else if (const auto* b = std::get_if<bool>(&v)) {
        writer.value_cell(column, " t=\"b\"", *b ? "1" : "0");
      }
    }
  } catch (...) {
    writer.undo();
    throw;
  }
  writer.end(used);
}

void append_row_xml(std::string& out, std::string_view prefix, std::uint32_t row,
                    std::span<const std::string_view> texts, UsedRange& used, std::uint32_t style) {
  RowWriter writer(out, prefix, row, texts.size(), style);
  try {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (!texts[i].empty()) writer.text_cell(static_cast<std::uint32_t>(i + 1), texts[i]);
    }
  } catch (...) {
    writer.undo();
    throw;
  }
  writer.end(used);
}

}  // namespace offerscan
