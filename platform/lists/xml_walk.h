// What the readers of lists written as XML (.xlsx parts, OpenDocument's
// content.xml, an Excel 2003 XML workbook) share: a handler that owns its
// streaming parser and turns the parser's refusals into the list's; and, for
// the two formats whose whole workbook is one XML document, the choice of
// the sheet read and the list they give.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lists/list_cells.h"
#include "platform/lists/list_readers.h"
#include "platform/xlsx/xlsx_package.h"
#include "platform/xlsx/xml_stream.h"

namespace offerscan {

// The whole number `text` begins with; `otherwise` when it is null or begins
// with none (or one out of T's range).
template <typename T>
T leading_number(const char* text, T otherwise) {
  if (text != nullptr) std::from_chars(text, text + std::strlen(text), otherwise);
  return otherwise;
}

class XmlWalk : public XmlStreamHandler {
 public:
  // The part named at construction, streamed from `package`.
  void walk_entry(const XlsxPackage& package, std::uint64_t max_bytes = kMaxEntryBytes);
  // A whole document held in memory, fed in pieces; `path` names the file.
  void walk_text(std::string_view xml, const std::string& path);

 protected:
  // `part` names the part or document in messages.
  explicit XmlWalk(std::string part) : stream_(std::move(part), *this) {}
  XmlStream stream_;

 private:
  void feed(std::string_view chunk, const std::string& path);
  void finish(const std::string& path);
};

// The first visible sheet's column A, the hidden sheets named, and, for the
// run's second look, the places counted.
class SheetWalk : public XmlWalk {
 public:
  // The list, once the document is walked. Throws ListError when it holds
  // no sheet, or no visible one.
  ListCells list(const std::string& path);

 protected:
  // `part` names the document in messages; `kind` is the list's.
  SheetWalk(std::string part, std::string kind, const CellTest& test);
  // An element begins: false, and the parse fails, when elements nest past
  // the bound. end() takes it back with --depth_.
  bool nest();
  // A sheet other than the one read holds `counted` cells that pass the
  // run's test: a few such places are enough to point the user to them.
  void count_other_sheet(const std::string& name, std::size_t counted);

  const CellTest& test_;
  std::size_t depth_ = 0;
  std::size_t sheets_ = 0;                      // sheets begun
  std::optional<std::string> chosen_;           // the name of the sheet read, once chosen
  CellColumn cells_;                            // its column A
  std::vector<std::size_t> counted_by_column_;  // its cells that pass the test, from column A
  std::vector<std::string> hidden_sheets_;

 private:
  std::string kind_;
  std::vector<ListCells::Elsewhere> other_sheets_;
};

}  // namespace offerscan
