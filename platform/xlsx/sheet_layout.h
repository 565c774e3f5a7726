// Where rows can be added to a worksheet part: found by one streaming pass
// over the part's XML (XmlStream), so a sheet of any size is scanned without
// being held. Offsets are byte offsets into the part as stored.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/xlsx/cell_ref.h"

namespace offerscan {

struct SheetLayout {
  struct Span {
    std::uint64_t begin = 0, end = 0;
  };
  std::optional<Span> dimension;  // the whole <dimension .../> element
  std::string dimension_name;     // its qualified name, e.g. "x:dimension"
  std::string data_prefix;        // "x:" when sheetData is written "x:sheetData"
  // Offset where appended rows go: the start of </sheetData>, or for an empty
  // <sheetData/>, the start of its "/>".
  std::uint64_t data_end = 0;
  bool data_self_closing = false;
  std::uint32_t last_row = 0;  // highest row number of any row or cell
  UsedRange used;              // of the cells present
};

// Feed the part's bytes in order, then call finish(). Errors (not XML, a
// DOCTYPE, an encoding other than UTF-8, no sheetData, a bad cell reference)
// are thrown as std::runtime_error with the reason alone; the caller names
// the file. `part` names the part in them.
class SheetScanner {
 public:
  explicit SheetScanner(std::string part);
  SheetScanner(const SheetScanner&) = delete;
  SheetScanner& operator=(const SheetScanner&) = delete;
  ~SheetScanner();

  void feed(std::string_view chunk);
  SheetLayout finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace offerscan
