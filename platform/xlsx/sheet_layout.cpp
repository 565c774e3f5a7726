#include "platform/xlsx/sheet_layout.h"

#include <stdexcept>

#include "platform/error.h"
#include "platform/lang/message.h"
#include "platform/xlsx/xml_stream.h"

namespace offerscan {

namespace {

struct State : XmlStreamHandler {
  explicit State(std::string part) : stream(std::move(part), *this) {}

  XmlStream stream;
  SheetLayout layout;
  int depth = 0;
  bool in_data = false;
  bool data_seen = false;
  std::uint64_t data_start = 0;
  std::uint32_t row = 0;     // current row element's number; a row without r follows it
  std::uint32_t column = 0;  // last cell's column within the row

  // "x:" for an element written "x:name", else "".
  std::string prefix() const {
    return stream.prefix().empty() ? "" : std::string(stream.prefix()) + ":";
  }

  void start(std::string_view local, const char** atts) override {
    ++depth;
    if (depth == 1) {
      if (local != "worksheet") stream.fail(tr("the active sheet is not a worksheet"));
    } else if (depth == 2 && local == "dimension" && !data_seen) {
      layout.dimension = SheetLayout::Span{stream.tag_begin(), 0};
      layout.dimension_name = prefix() + "dimension";
    } else if (depth == 2 && local == "sheetData" && !data_seen) {
      in_data = data_seen = true;
      data_start = stream.tag_begin();
      layout.data_prefix = prefix();
    } else if (in_data && depth == 3 && local == "row") {
      if (const char* r = find_attribute(atts, "r")) {
        auto parsed = parse_cell_ref(std::string("A") + r);
        if (!parsed) return stream.fail(tr("bad row number \"{0}\"", r));
        row = parsed->row;
      } else {
        ++row;
      }
      if (row > kMaxRows) return stream.fail(tr("too many rows"));
      column = 0;
      if (row > layout.last_row) layout.last_row = row;
    } else if (in_data && depth == 4 && local == "c") {
      std::uint32_t cell_row = row;
      if (const char* r = find_attribute(atts, "r")) {
        auto parsed = parse_cell_ref(r);
        if (!parsed) return stream.fail(tr("bad cell reference \"{0}\"", r));
        column = parsed->column;
        cell_row = parsed->row;
      } else {
        ++column;
        if (column > kMaxColumns) return stream.fail(tr("too many columns in row {0}", row));
      }
      layout.used.add(column, cell_row);
      if (cell_row > layout.last_row) layout.last_row = cell_row;
    }
  }

  void end(std::string_view local) override {
    if (depth == 2 && local == "dimension" && layout.dimension && layout.dimension->end == 0) {
      layout.dimension->end = stream.tag_end();
    } else if (depth == 2 && in_data && local == "sheetData") {
      in_data = false;
      // An empty <sheetData/> ends in the tag it began with: rows go at its "/>".
      layout.data_self_closing = stream.tag_begin() == data_start;
      layout.data_end = layout.data_self_closing ? stream.tag_end() - 2 : stream.tag_begin();
    }
    --depth;
  }

  // The stream's refusals name the part; the caller adds the file, as it
  // does for the reasons above. An empty chunk without data ends the part.
  void feed(std::string_view chunk) {
    try {
      stream.feed(chunk);
    } catch (const SpreadsheetError& error) {
      throw std::runtime_error(error.what());
    }
  }
};

}  // namespace

SheetLayout scan_sheet(
    std::string part,
    const std::function<void(const std::function<void(std::string_view)>&)>& bytes) {
  State state(std::move(part));
  bytes([&](std::string_view chunk) { state.feed(chunk); });
  state.feed(std::string_view());
  // A well-formed part closes every element it opens.
  if (!state.data_seen) throw std::runtime_error(tr("the sheet has no sheetData"));
  return std::move(state.layout);
}

}  // namespace offerscan
