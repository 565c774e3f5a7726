// Where rows can be added to a worksheet part: found by one streaming pass
// over the part's XML (XmlStream), so a sheet of any size is scanned without
// being held. Offsets are byte offsets into the part as stored.
#pragma once

#include <cstdint>
#include <functional>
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

// Scans the part, whose bytes `bytes` hands to its sink in order. Errors (not
// XML, a DOCTYPE, an encoding other than UTF-8, no sheetData, a bad cell
// reference) are thrown as std::runtime_error with the reason alone; the
// caller names the file. `part` names the part in them. What `bytes` itself
// throws passes through as it is.
SheetLayout scan_sheet(
    std::string part,
    const std::function<void(const std::function<void(std::string_view)>&)>& bytes);

}  // namespace offerscan
