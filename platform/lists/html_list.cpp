#include "platform/lists/list_readers.h"

#include <libxml/HTMLparser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "platform/error.h"
#include "platform/lang/message.h"
#include "platform/lists/number_text.h"
#include "platform/text/ascii.h"
#include "platform/xlsx/cell_ref.h"

namespace offerscan {
namespace {

// Bounds against hostile pages. Columns beyond kMaxColumns are not placed
// (only column A is read, the rest only counted for `elsewhere`); spans are
// capped as browsers cap them; tables nested deeper than kMaxTableDepth are
// read as none; elements nested deeper than kMaxElementDepth end the read,
// since libxml2 walks its stack of open elements at each stray end tag.
constexpr std::size_t kMaxColumns = 256;
constexpr std::uint32_t kMaxColspan = 1000;
constexpr std::uint32_t kMaxRowspan = 65534;
constexpr std::size_t kMaxTableDepth = 16;
constexpr std::size_t kMaxElementDepth = 512;
constexpr auto kMaxReadTime = std::chrono::seconds(60);
constexpr std::size_t kMaxPlaces = 10;
// The first-column cells of all the tables of a page, kept for the run to
// choose the one that holds the list.
constexpr std::size_t kMaxKeptCells = 2 * kMaxListCells;

std::string_view name_of(const xmlChar* name) {
  return name ? std::string_view(reinterpret_cast<const char*>(name)) : std::string_view();
}

// The value of an attribute (names are lower case from libxml2's HTML
// parser), nullopt when absent; an attribute without a value is "".
std::optional<std::string_view> attribute(const xmlChar** atts, std::string_view name) {
  if (atts == nullptr) return std::nullopt;
  for (; atts[0] != nullptr; atts += 2) {
    if (name_of(atts[0]) == name) return name_of(atts[1]);
  }
  return std::nullopt;
}

std::uint32_t span_of(const xmlChar** atts, std::string_view name, std::uint32_t most) {
  const auto value = attribute(atts, name);
  if (!value) return 1;
  std::uint64_t n = 0;
  for (std::size_t i = std::min(value->find_first_not_of(" \""), value->size());
       i < value->size() && (*value)[i] >= '0' && (*value)[i] <= '9'; ++i) {
    n = std::min<std::uint64_t>(n * 10 + static_cast<unsigned>((*value)[i] - '0'), most);
  }
  return n == 0 ? 1 : static_cast<std::uint32_t>(n);
}

// Rows a page hides: style="display:none" (any spacing and case) or the
// hidden attribute.
bool hides(const xmlChar** atts) {
  if (attribute(atts, "hidden")) return true;
  const auto style = attribute(atts, "style");
  if (!style) return false;
  std::string compact = ascii_lower(*style);
  std::erase_if(compact, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
  return compact.find("display:none") != std::string::npos;
}

// What a spreadsheet program's export tells of a cell's value: LibreOffice
// writes sdval (the number) and sdnum (its format), Excel x:num and x:bool.
ListCell::Type type_of(const xmlChar** atts) {
  if (attribute(atts, "x:bool")) return ListCell::Type::kBoolean;
  if (const auto format = attribute(atts, "sdnum")) {
    // "1033;0;YYYY-MM-DD": the part after the second ';' is the format code.
    const std::size_t second = format->find(';', format->find(';') + 1);
    if (second != std::string_view::npos) {
      // Quoted texts and bracketed parts ([$USD], [Red]) are no format letters.
      std::string code;
      char closing = 0;
      for (const char c : ascii_lower(format->substr(second + 1))) {
        if (closing != 0) {
          if (c == closing) closing = 0;
        } else if (c == '"' || c == '[') {
          closing = c == '"' ? '"' : ']';
        } else {
          code += c;
        }
      }
      if (code.find("boolean") != std::string::npos) return ListCell::Type::kBoolean;
      if (code.find_first_of("yd") != std::string::npos || code.find("mm") != std::string::npos) {
        return ListCell::Type::kDate;
      }
    }
  }
  if (attribute(atts, "sdval") || attribute(atts, "x:num")) return ListCell::Type::kNumber;
  return ListCell::Type::kText;
}

struct Table {
  // Its number (1-based, in the order the tables open), its first column and
  // the rows of that column a rowspan covers, as the list gives them.
  ListCells::Table kept;
  std::size_t row = 0;  // rows begun so far
  bool in_row = false;
  bool row_hidden = false;
  std::size_t cursor = 0;  // the next column a cell of this row may take
  // Per column: the last row a rowspan covers it to. A column of the current
  // row is covered from above when that row is this one or below: the cells
  // of this row set it only for columns left of the cursor.
  std::vector<std::size_t> covered_to;
  // The open cell.
  bool in_cell = false;
  std::size_t column = 0;
  ListCell::Type type = ListCell::Type::kText;
  std::string text;
  bool too_long = false;
  bool blank_pending = false;
  bool first_column_has_number = false;
  std::vector<std::size_t> counted_by_column;  // cells that pass the run's test
};

class HtmlWalk {
 public:
  HtmlWalk(htmlParserCtxtPtr parser, const CellTest& test)
      : parser_(parser), test_(test), started_(std::chrono::steady_clock::now()) {}

  void start(std::string_view name, const xmlChar** atts) {
    if (++depth_ > kMaxElementDepth) {
      return stop(
          tr_refusal("a web page whose elements nest more than {0} deep", kMaxElementDepth));
    }
    tick();
    if (name == "table") {
      if (skipped_tables_ > 0 || tables_.size() == kMaxTableDepth) {
        ++skipped_tables_;
        return;
      }
      tables_.emplace_back();
      tables_.back().kept.number = ++tables_opened_;
      return;
    }
    if (skipped_tables_ > 0 || tables_.empty()) return;
    Table& table = tables_.back();
    if (name == "tr") {
      begin_row(table, hides(atts));
    } else if (name == "td" || name == "th") {
      if (!table.in_row) begin_row(table, false);
      end_cell(table);
      begin_cell(table, atts);
    } else if (name == "br") {
      if (table.in_cell) table.blank_pending = true;
    }
  }

  void end(std::string_view name) {
    if (depth_ > 0) --depth_;
    tick();
    if (name == "table") {
      if (skipped_tables_ > 0) {
        --skipped_tables_;
        return;
      }
      if (!tables_.empty()) end_table();
      return;
    }
    if (skipped_tables_ > 0 || tables_.empty()) return;
    Table& table = tables_.back();
    if (name == "tr") {
      end_row(table);
    } else if (name == "td" || name == "th") {
      end_cell(table);
    }
  }

  void characters(std::string_view chunk) {
    tick();
    if (skipped_tables_ > 0 || tables_.empty() || !tables_.back().in_cell) return;
    Table& table = tables_.back();
    if (table.too_long) return;
    for (const char c : chunk) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
        table.blank_pending = true;
        continue;
      }
      if (table.blank_pending && !table.text.empty()) table.text += ' ';
      table.blank_pending = false;
      table.text += c;
      if (table.text.size() > kMaxCellTextBytes) {
        table.too_long = true;
        return;
      }
    }
  }

  // At the end of the page: tables left open end there.
  ListCells finish(const std::string& path) {
    if (!stopped_for_.empty()) refuse_list(path, stopped_for_);
    while (!tables_.empty()) end_table();
    if (tables_opened_ == 0) refuse_list(path, tr_refusal("is a web page that holds no table"));
    ListCells list;
    list.kind = "html";
    const std::size_t given = chosen_table_ ? chosen_table_ : 1;
    for (ListCells::Table& table : kept_) {
      if (table.number == given) {
        list.cells = std::exchange(table.cells, {});
        list.spanned_rows = std::exchange(table.spanned_rows, {});
        table.given = true;
      }
    }
    // In the order the tables open; a nested table ends before its parent.
    std::ranges::sort(kept_, {}, &ListCells::Table::number);
    list.tables = std::move(kept_);
    list.elsewhere = places_named(given);
    return list;
  }

 private:
  // Ends the read, which is refused for `reason` (the first one given).
  void stop(std::string reason) {
    if (stopped_for_.empty()) stopped_for_ = std::move(reason);
    xmlStopParser(parser_);
  }

  void tick() {
    if ((++ticks_ & 0xFFF) == 0 && std::chrono::steady_clock::now() - started_ > kMaxReadTime) {
      stop(tr_refusal("the web page took more than {0} s to read",
                      std::chrono::seconds(kMaxReadTime).count()));
    }
  }

  void begin_row(Table& table, bool hidden) {
    end_row(table);
    table.in_row = true;
    table.row_hidden = hidden;
    ++table.row;
    table.cursor = 0;
    if (!table.covered_to.empty() && table.covered_to[0] >= table.row) {
      table.kept.spanned_rows.push_back(table.row);
    }
  }

  void end_row(Table& table) {
    end_cell(table);
    table.in_row = false;
  }

  void begin_cell(Table& table, const xmlChar** atts) {
    while (table.cursor < table.covered_to.size() && table.covered_to[table.cursor] >= table.row) {
      ++table.cursor;
    }
    table.in_cell = true;
    table.column = table.cursor;
    table.type = type_of(atts);
    table.text.clear();
    table.too_long = false;
    table.blank_pending = false;
    const std::uint32_t colspan = span_of(atts, "colspan", kMaxColspan);
    const std::uint32_t rowspan = span_of(atts, "rowspan", kMaxRowspan);
    const std::size_t end = std::min(table.cursor + colspan, kMaxColumns);
    if (rowspan > 1 && end > table.covered_to.size()) table.covered_to.resize(end);
    for (std::size_t c = table.cursor; c < end && rowspan > 1; ++c) {
      table.covered_to[c] = std::max<std::size_t>(table.covered_to[c], table.row + rowspan - 1);
    }
    table.cursor = std::min<std::size_t>(table.cursor + colspan, kMaxColumns);
  }

  void end_cell(Table& table) {
    if (!table.in_cell) return;
    table.in_cell = false;
    if (table.column >= kMaxColumns) return;
    if (test_ && !table.too_long && !table.text.empty() &&
        test_(ListCell{table.row, table.text, ListCell::Issue::kNone, table.type})) {
      count_column(table.counted_by_column, table.column);
    }
    if (table.column != 0 || (table.text.empty() && !table.too_long)) return;
    const CellView cell = table.too_long ? CellView(table.row, {}, ListCell::Issue::kTooLong,
                                                    ListCell::Type::kText, table.row_hidden)
                                         : CellView(table.row, table.text, ListCell::Issue::kNone,
                                                    table.type, table.row_hidden);
    if (!add_cell(table.kept.cells, cell)) return stop(too_many_cells_reason());
    table.first_column_has_number =
        table.first_column_has_number || (!table.too_long && holds_digit_run(table.text));
  }

  // Every table's first column is kept for the run to choose from, within
  // one bound on the cells of all of them.
  void end_table() {
    Table table = std::move(tables_.back());
    tables_.pop_back();
    end_row(table);
    if (!chosen_table_ && table.first_column_has_number) chosen_table_ = table.kept.number;
    kept_cells_ += table.kept.cells.size();
    if (kept_cells_ > kMaxKeptCells) return stop(too_many_cells_reason());
    kept_.push_back(std::move(table.kept));
    if (!test_) return;
    // The run's second look: every column of every table; the column read
    // is left out once the table read is known.
    for (std::size_t c = 0; c < table.counted_by_column.size(); ++c) {
      if (table.counted_by_column[c] > 0)
        places_.push_back({kept_.back().number, c, table.counted_by_column[c]});
    }
  }

  // The places counted, named once the table read is known: the column of
  // the table read goes by its letter alone.
  std::vector<ListCells::Elsewhere> places_named(std::size_t read) const {
    std::vector<ListCells::Elsewhere> named;
    for (const Place& place : places_) {
      // A few places are enough to point the user to the numbers.
      if (named.size() == kMaxPlaces) break;
      if (place.table == read && place.column == 0) continue;
      std::string name = column_letters(static_cast<std::uint32_t>(place.column + 1));
      if (place.table != read) name = tr("{0} of table {1}", name, place.table);
      named.push_back({std::move(name), place.count});
    }
    return named;
  }

  struct Place {
    std::size_t table = 0;
    std::size_t column = 0;
    std::size_t count = 0;
  };

  htmlParserCtxtPtr parser_;
  const CellTest& test_;
  std::chrono::steady_clock::time_point started_;
  std::uint64_t ticks_ = 0;
  std::size_t depth_ = 0;
  std::string stopped_for_;
  std::vector<Table> tables_;
  std::size_t tables_opened_ = 0;
  std::size_t skipped_tables_ = 0;
  std::vector<ListCells::Table> kept_;
  std::size_t kept_cells_ = 0;
  std::vector<Place> places_;
  std::size_t chosen_table_ = 0;
};

HtmlWalk* walk_of(void* context) {
  auto* parser = static_cast<htmlParserCtxtPtr>(context);
  return static_cast<HtmlWalk*>(parser->_private);
}

}  // namespace

ListCells html_cells_of(std::string bytes, const std::string& path, const CellTest& elsewhere) {
  std::string text;
  refusing_as_list(path, [&] {
    const std::string declared = declared_charset(bytes, "charset");
    text = markup_to_utf8(std::move(bytes), declared);
  });
  // libxml2 takes no empty buffer; an empty page holds no table either.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    refuse_list(path, tr_refusal("is a web page that holds no table"));
  }
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    refuse_list(path, tr_refusal("list larger than {0} MiB", kMaxMarkupListBytes >> 20));
  }
  std::unique_ptr<htmlParserCtxt, decltype(&htmlFreeParserCtxt)> parser(
      htmlCreateMemoryParserCtxt(text.data(), static_cast<int>(text.size())), htmlFreeParserCtxt);
  if (!parser) throw std::bad_alloc();
  // The text is UTF-8 now, whatever a <meta> inside still says: the parser
  // is told so and told to ignore the page's own declaration (the MinGW
  // build's libxml2 could not decode GBK and would fail on it).
  xmlSwitchEncoding(parser.get(), XML_CHAR_ENCODING_UTF8);
  htmlCtxtUseOptions(parser.get(), HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                       HTML_PARSE_RECOVER | HTML_PARSE_COMPACT |
                                       HTML_PARSE_NOIMPLIED | HTML_PARSE_IGNORE_ENC);
  HtmlWalk walk(parser.get(), elsewhere);
  parser->_private = &walk;
  // Only these events: no tree is built, script and style text is dropped,
  // and nothing is fetched or resolved.
  htmlSAXHandler& sax = *parser->sax;
  std::memset(&sax, 0, sizeof sax);
  sax.startElement = [](void* context, const xmlChar* name, const xmlChar** atts) {
    walk_of(context)->start(name_of(name), atts);
  };
  sax.endElement = [](void* context, const xmlChar* name) { walk_of(context)->end(name_of(name)); };
  sax.characters = [](void* context, const xmlChar* chunk, int length) {
    walk_of(context)->characters(
        std::string_view(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(length)));
  };
  sax.ignorableWhitespace = sax.characters;
  sax.cdataBlock = [](void*, const xmlChar*, int) {};
  htmlParseDocument(parser.get());
  return walk.finish(path);
}

}  // namespace offerscan
