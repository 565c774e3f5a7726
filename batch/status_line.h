// The one line at the foot of standard error that redraws itself on a
// terminal (the progress line, a pause's countdown): fitted within the
// console's width less one column, since a Windows console wraps a line that
// reaches its last column, and the width read at each redraw, so a resized
// window is followed. A line that never wraps is wiped whole by "\r ESC [K",
// so each redraw replaces the last instead of adding a row.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/os/console.h"
#include "platform/text/display_width.h"

namespace offerscan {

// Back to the line's first column and wipe it; the Windows console does the
// wipe through its API (platform/os/console_win32.cpp).
inline constexpr const char* kClearLine = "\r\x1b[K";

// "0:00:05"; hours go past a day ("30:00:00") and a negative span shows 0.
std::string clock_text(std::chrono::seconds span);

// The columns a status line may take on `console`: its width less one, at
// least one.
std::size_t status_line_columns(const Console& console);

// Redraws the line as `parts` fitted to the console (platform/text's
// fit_line: the least useful parts go first). Nothing when standard error is
// not a terminal.
void draw_status_line(Console& console, const std::vector<LinePart>& parts);

}  // namespace offerscan
