/*
 * Formats time spans for display and redraws a single terminal row, wiping the old text before the
 * new.
 */
#include "batch/status_line.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace offerscan {

std::string clock_text(std::chrono::seconds span) {
  const long total = std::max(static_cast<long>(span.count()), 0L);
  char buffer[32];
  // 3,725 seconds give 1:02:05; hours are not reduced by days.
  std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                total % 60);
  return buffer;
}

std::size_t status_line_columns(const Console& console) {
  return static_cast<std::size_t>(std::max(console.columns() - 1, 1));
}

void draw_status_line(Console& console, const std::vector<LinePart>& parts) {
  if (!console.err_is_terminal()) return;
  console.err() << kClearLine << fit_line(parts, status_line_columns(console)) << std::flush;
}

}  // namespace offerscan
