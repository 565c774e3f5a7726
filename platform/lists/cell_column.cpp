#include <limits>
#include <stdexcept>

#include "platform/lists/large_pages.h"
#include "platform/lists/list_cells.h"

namespace offerscan {
CellColumn::CellColumn(std::initializer_list<ListCell> cells)
    : CellColumn(std::vector<ListCell>(cells)) {}

CellColumn::CellColumn(const std::vector<ListCell>& cells) {
  std::size_t bytes = 0;
  for (const ListCell& cell : cells) bytes += cell.text.size();
  reserve(cells.size(), bytes);
  for (const ListCell& cell : cells) push_back(cell);
}

void CellColumn::reserve(std::size_t cells, std::size_t text_bytes) {
  records_.reserve(cells);
  text_.reserve(text_bytes);
  hint_large_pages(records_.data(), records_.capacity() * sizeof(Record));
  hint_large_pages(text_.data(), text_.capacity());
}

void CellColumn::push_back_refused() {
  throw std::length_error("cell row or text beyond the column's bounds");
}

std::uint32_t CellColumn::place_text_slowly(std::string_view text) {
  if (text.size() > kMaxTextBytes ||
      text_.size() + text.size() > std::numeric_limits<std::uint32_t>::max()) {
    push_back_refused();
  }
  if (overlaps(text)) {
    const std::string copy(text);  // the buffer may move as it grows
    return place_text_slowly(copy);
  }
  const auto offset = static_cast<std::uint32_t>(text_.size());
  text_.append(text);
  return offset;
}

void CellColumn::set_text(std::size_t i, std::string_view text) {
  if (text.size() > kMaxTextBytes) push_back_refused();  // its length would be cut
  Record& record = records_[i];
  if (text.size() <= record.length) {
    // No other cell shares this span: the text is written over the old one.
    text.copy(text_.data() + record.offset, text.size());
  } else {
    record.offset = place_text(text);
  }
  record.length = static_cast<std::uint16_t>(text.size());
}

void CellColumn::set_issue(std::size_t i, ListCell::Issue issue) {
  Record& record = records_[i];
  record.flags = static_cast<std::uint8_t>((record.flags & ~3u) | static_cast<unsigned>(issue));
  record.length = 0;
}

}  // namespace offerscan
