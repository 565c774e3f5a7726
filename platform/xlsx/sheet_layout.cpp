#include "platform/xlsx/sheet_layout.h"

#include <strings.h>
#include <cstring>
#include <stdexcept>

#include "platform/lang/message.h"

namespace offerscan {

namespace {
constexpr char kSep = '\x01';

struct QName {
  std::string_view local;
  std::string_view prefix;
};

// Expat hands names over as "uri\1local\1prefix" with triplets on.
QName split_name(const XML_Char* name) {
  std::string_view all(name);
  auto first = all.find(kSep);
  if (first == std::string_view::npos) return {all, {}};
  std::string_view rest = all.substr(first + 1);
  auto second = rest.find(kSep);
  if (second == std::string_view::npos) return {rest, {}};
  return {rest.substr(0, second), rest.substr(second + 1)};
}

std::string qualified(const QName& q) {
  return q.prefix.empty() ? std::string(q.local)
                          : std::string(q.prefix) + ":" + std::string(q.local);
}

const XML_Char* attribute(const XML_Char** atts, const char* name) {
  for (int i = 0; atts[i] != nullptr; i += 2) {
    if (std::strcmp(atts[i], name) == 0) return atts[i + 1];
  }
  return nullptr;
}
}  // namespace

struct SheetScanner::State {
  XML_Parser parser = nullptr;
  SheetLayout layout;
  std::string error;
  int depth = 0;
  bool in_data = false;
  bool data_seen = false;
  bool data_done = false;
  std::uint64_t data_start = 0, data_start_len = 0;
  std::uint64_t dim_start = 0, dim_start_len = 0;
  bool in_dimension = false;
  std::uint32_t row = 0;       // current row element's number
  std::uint32_t prev_row = 0;  // for rows without r
  std::uint32_t column = 0;    // last cell's column within the row

  void fail(std::string reason) {
    if (error.empty()) error = std::move(reason);
    XML_StopParser(parser, XML_FALSE);
  }
  std::uint64_t at() const { return static_cast<std::uint64_t>(XML_GetCurrentByteIndex(parser)); }
  std::uint64_t count() const {
    return static_cast<std::uint64_t>(XML_GetCurrentByteCount(parser));
  }

  void start(const XML_Char* name, const XML_Char** atts) {
    ++depth;
    QName q = split_name(name);
    if (depth == 1) {
      if (q.local != "worksheet") fail(tr("the active sheet is not a worksheet"));
    } else if (depth == 2 && q.local == "dimension" && !data_seen) {
      in_dimension = true;
      dim_start = at();
      dim_start_len = count();
      layout.dimension_name = qualified(q);
    } else if (depth == 2 && q.local == "sheetData" && !data_seen) {
      in_data = data_seen = true;
      data_start = at();
      data_start_len = count();
      layout.data_prefix = q.prefix.empty() ? "" : std::string(q.prefix) + ":";
    } else if (in_data && depth == 3 && q.local == "row") {
      if (const XML_Char* r = attribute(atts, "r")) {
        auto parsed = parse_cell_ref(std::string("A") + r);
        if (!parsed) return fail(tr("bad row number \"{0}\"", r));
        row = parsed->row;
      } else {
        row = prev_row + 1;
      }
      if (row > kMaxRows) return fail(tr("too many rows"));
      prev_row = row;
      column = 0;
      if (row > layout.last_row) layout.last_row = row;
    } else if (in_data && depth == 4 && q.local == "c") {
      std::uint32_t cell_row = row;
      if (const XML_Char* r = attribute(atts, "r")) {
        auto parsed = parse_cell_ref(r);
        if (!parsed) return fail(tr("bad cell reference \"{0}\"", r));
        column = parsed->column;
        cell_row = parsed->row;
      } else {
        ++column;
        if (column > kMaxColumns) return fail(tr("too many columns in row {0}", row));
      }
      layout.used.add(column, cell_row);
      if (cell_row > layout.last_row) layout.last_row = cell_row;
    }
  }

  void end(const XML_Char* name) {
    QName q = split_name(name);
    if (depth == 2 && in_dimension && q.local == "dimension") {
      in_dimension = false;
      // An empty element's end event has no bytes of its own.
      std::uint64_t end_at = count() == 0 ? dim_start + dim_start_len : at() + count();
      layout.dimension = SheetLayout::Span{dim_start, end_at};
    } else if (depth == 2 && in_data && q.local == "sheetData") {
      in_data = false;
      data_done = true;
      if (count() == 0) {
        layout.data_self_closing = true;
        layout.data_end = data_start + data_start_len - 2;  // at "/>"
      } else {
        layout.data_end = at();
      }
    }
    --depth;
  }
};

SheetScanner::SheetScanner() : state_(std::make_unique<State>()) {
  // Forcing UTF-8 makes a part in any other encoding fail to parse instead of
  // receiving UTF-8 rows it would misread.
  parser_ = XML_ParserCreateNS("UTF-8", kSep);
  if (parser_ == nullptr) throw std::runtime_error(tr("out of memory"));
  state_->parser = parser_;
  XML_SetReturnNSTriplet(parser_, 1);
  XML_SetUserData(parser_, state_.get());
  XML_SetElementHandler(
      parser_,
      [](void* ud, const XML_Char* name, const XML_Char** atts) {
        static_cast<State*>(ud)->start(name, atts);
      },
      [](void* ud, const XML_Char* name) { static_cast<State*>(ud)->end(name); });
  XML_SetXmlDeclHandler(parser_, [](void* ud, const XML_Char*, const XML_Char* encoding, int) {
    if (encoding != nullptr && strcasecmp(encoding, "UTF-8") != 0) {
      static_cast<State*>(ud)->fail(tr("the sheet is encoded in {0}, not UTF-8", encoding));
    }
  });
  // Entities are a way to make a small part expand without bound; worksheet
  // parts never declare any.
  XML_SetStartDoctypeDeclHandler(
      parser_, [](void* ud, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        static_cast<State*>(ud)->fail(tr("the sheet declares a DOCTYPE"));
      });
}

SheetScanner::~SheetScanner() {
  XML_ParserFree(parser_);
}

void SheetScanner::parse(const char* data, int len, bool final) {
  if (XML_Parse(parser_, data, len, final ? XML_TRUE : XML_FALSE) == XML_STATUS_ERROR) {
    if (!state_->error.empty()) throw std::runtime_error(state_->error);
    throw std::runtime_error(tr("the sheet is not well-formed XML (line {0}: {1})",
                                XML_GetCurrentLineNumber(parser_),
                                XML_ErrorString(XML_GetErrorCode(parser_))));
  }
}

void SheetScanner::feed(std::string_view chunk) {
  constexpr std::size_t kMax = 1u << 30;
  while (!chunk.empty()) {
    std::size_t n = std::min(chunk.size(), kMax);
    parse(chunk.data(), static_cast<int>(n), false);
    chunk.remove_prefix(n);
  }
}

SheetLayout SheetScanner::finish() {
  parse("", 0, true);
  if (!state_->data_done) throw std::runtime_error(tr("the sheet has no sheetData"));
  return std::move(state_->layout);
}

}  // namespace offerscan
