#include "platform/text/display_width.h"

#include <algorithm>
#include <iterator>

#include "platform/text/utf8.h"

namespace offerscan {
namespace {

struct WidthRange {
  char32_t first;
  char32_t last;
  unsigned char columns;
};

// The binary search in char_columns needs these ranges in ascending order and without overlaps.
constexpr WidthRange kRanges[] = {
#include "platform/text/display_width_table.inc"
};

constexpr std::string_view kCutMark = "…";

// The next character at `pos` as the console counts it: its length in bytes
// (1 for a stray byte, whose code point is 0) and its columns.
struct Step {
  std::size_t length;
  std::size_t columns;
  char32_t code_point;
};

Step step_at(std::string_view text, std::size_t pos) noexcept {
  const Utf8Char c = utf8_at(text, pos);
  if (c.length == 0) return {1, 2, 0};
  return {c.length, char_columns(c.code_point), c.code_point};
}

}  // namespace

std::size_t char_columns(char32_t code_point) noexcept {
  if (code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0)) return 0;
  if (code_point < 0xA0) return 1;
  // Finds the first range that begins after the code point, so only the range before it can hold
  // the code point. One past the end of that range lies in a gap and takes one column.
  const auto* after =
      std::upper_bound(std::begin(kRanges), std::end(kRanges), code_point,
                       [](char32_t cp, const WidthRange& range) { return cp < range.first; });
  if (after == std::begin(kRanges)) return 1;
  const WidthRange& range = *std::prev(after);
  return code_point <= range.last ? range.columns : 1;
}

std::size_t display_width(std::string_view text) noexcept {
  std::size_t columns = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const Step step = step_at(text, pos);
    columns += step.columns;
    pos += step.length;
  }
  return columns;
}

std::string_view head_within(std::string_view text, std::size_t columns) noexcept {
  std::size_t used = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Step step = step_at(text, pos);
    // A combining mark adds 0, so it still gets in when all columns are used, while a wide
    // character with one column left ends the head.
    if (used + step.columns > columns) break;
    used += step.columns;
    pos += step.length;
  }
  return text.substr(0, pos);
}

namespace {

// Punctuation that a line must not begin with.
bool closes(char32_t c) {
  static constexpr char32_t kClosing[] = {U'，', U'。', U'、', U'；', U'：', U'？', U'！',
                                          U'）', U'」', U'』', U'”',  U'’',  U'》', U')',
                                          U',',  U'.',  U';',  U':',  U'!',  U'?'};
  return std::find(std::begin(kClosing), std::end(kClosing), c) != std::end(kClosing);
}

}  // namespace

std::vector<std::string> wrap_to_width(std::string_view text, std::size_t columns) {
  std::vector<std::string> lines;
  while (display_width(text) > columns && columns > 0) {
    const std::size_t room = head_within(text, columns).size();
    // The last place within `room` where a line may end: the byte offset of
    // the break and where the next line begins.
    std::size_t cut = 0;
    std::size_t next = 0;
    std::size_t previous_columns = 0;
    for (std::size_t pos = 0; pos < text.size();) {
      const Step step = step_at(text, pos);
      if (pos > 0 && pos <= room && !closes(step.code_point)) {
        if (step.code_point == U' ') {
          cut = pos;
          next = pos + 1;
        } else if (step.columns == 2 || previous_columns == 2) {
          cut = pos;
          next = pos;
        }
      }
      if (pos > room) break;
      previous_columns = step.columns;
      pos += step.length;
    }
    if (cut == 0) cut = next = std::max<std::size_t>(room, 1);
    lines.emplace_back(text.substr(0, cut));
    text.remove_prefix(next);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  if (!text.empty() || lines.empty()) lines.emplace_back(text);
  return lines;
}

std::string fit_line(const std::vector<LinePart>& parts, std::size_t columns) {
  std::vector<bool> shown(parts.size(), true);
  const auto joined = [&] {
    std::string line;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (shown[i]) line += parts[i].text;
    }
    return line;
  };
  const auto fits = [&] { return display_width(joined()) <= columns; };
  while (!fits()) {
    std::size_t drop = parts.size();
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (!shown[i] || parts[i].keep >= kAlwaysKept) continue;
      if (drop == parts.size() || parts[i].keep <= parts[drop].keep) drop = i;
    }
    if (drop == parts.size()) break;
    shown[drop] = false;
  }
  // A part left out early may fit once a longer, more useful one went too:
  // the most useful of them first.
  for (std::size_t back = 0; back != parts.size();) {
    back = parts.size();
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (shown[i]) continue;
      shown[i] = true;
      if (fits() && (back == parts.size() || parts[i].keep > parts[back].keep)) back = i;
      shown[i] = false;
    }
    if (back != parts.size()) shown[back] = true;
  }
  const std::string line = joined();
  if (display_width(line) <= columns) return line;
  const std::size_t mark = display_width(kCutMark);
  if (columns < mark) return std::string(head_within(line, columns));
  return std::string(head_within(line, columns - mark)) + std::string(kCutMark);
}

}  // namespace offerscan
