// How many columns text takes on a console, and lines cut to fit one.
// A console draws CJK characters two columns wide; a console set up for
// Chinese (the staff's) draws the East Asian "ambiguous" ones (…, —, “”, ①,
// box drawing, Greek letters) two wide as well, so they count as two
// everywhere: a line counted so never wraps on such a console and is at most
// a little short elsewhere. Combining marks count nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace offerscan {

// Columns of one character; 0 for control characters, which a line to be
// fitted does not hold.
std::size_t char_columns(char32_t code_point) noexcept;

// Columns of UTF-8 text. A byte that begins no character counts two: the
// console shows it as U+FFFD, which is ambiguous.
std::size_t display_width(std::string_view text) noexcept;

// The longest head of `text` that takes at most `columns`, cut between
// characters; a combining mark stays with the character it follows.
std::string_view head_within(std::string_view text, std::size_t columns) noexcept;

// `text` broken into lines of at most `columns` each: at a blank (which goes)
// or between two characters of which one is wide (CJK text has no blanks),
// but never before closing punctuation such as "，" or "）"; a stretch with no
// such place is cut where the width ends.
std::vector<std::string> wrap_to_width(std::string_view text, std::size_t columns);

// One part of a line that may be left out when the line is too long. Parts
// carry their own separators ("，预计还需 0:00:12"), so that leaving one out
// leaves the others joined as they were.
struct LinePart {
  std::string text;
  // The part with the lowest value goes first (of equal ones, the last);
  // kAlwaysKept parts stay and are cut from the end instead.
  int keep = 0;
};
inline constexpr int kAlwaysKept = 1 << 30;

// The parts joined in order, within `columns`: the least useful parts are
// left out, one by one, until the rest fits; then any part left out that
// fits again is put back, the most useful first. If the kept parts alone are
// too long, their end is cut and "…" marks the cut. Nothing fits in 0
// columns.
std::string fit_line(const std::vector<LinePart>& parts, std::size_t columns);

}  // namespace offerscan
