#include "batch/run_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "platform/text/utf8.h"

namespace offerscan {
namespace {

using std::chrono::days;
using std::chrono::floor;
using std::chrono::microseconds;

// Tested by code point, not byte. Zero-width characters such as U+200B are outside the set and
// stay in the text.
bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// `time` as `format` prints its year, month, day, hours, minutes, seconds and
// microseconds, in that order (a format may stop before the last).
std::string printed(const char* format, LocalTime time) {
  const auto day = floor<days>(time);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss clock{time - day};
  char buffer[64];
  std::snprintf(
      buffer, sizeof buffer, format, static_cast<int>(date.year()),
      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
      static_cast<long>(clock.hours().count()), static_cast<long>(clock.minutes().count()),
      static_cast<long>(clock.seconds().count()), static_cast<long>(clock.subseconds().count()));
  return buffer;
}

}  // namespace

std::string strip_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Utf8Char c = utf8_at(text, begin);
    // A length of zero must end the loop: begin would not move and the same byte would be read
    // forever.
    if (c.length == 0 || !is_white_space(c.code_point)) break;
    begin += c.length;
  }
  // The front is cut first, so the backward scan cannot pass it. Text that is all white space
  // leaves rest empty and gives an empty string.
  const std::string_view rest = text.substr(begin);
  std::size_t end = rest.size();
  while (end > 0) {
    const Utf8Char c = utf8_before(rest, end);
    if (c.length == 0 || !is_white_space(c.code_point)) break;
    end -= c.length;
  }
  return std::string(rest.substr(0, end));
}

std::string unquote_path(std::string_view path) {
  // Two characters are the least for a pair: a lone quote would match itself as both ends, and
  // size - 2 would wrap. One layer is removed, so quotes inside it stay.
  if (path.size() >= 2 && (path.front() == '"' || path.front() == '\'') &&
      path.back() == path.front()) {
    return std::string(path.substr(1, path.size() - 2));
  }
  return std::string(path);
}

std::string res_path_for(std::string_view source_path, LocalTime stamp) {
  // After the last separator; npos + 1 is 0, the whole path.
  const std::size_t name_start = source_path.find_last_of("/\\") + 1;
  // A name's leading "." (a hidden file) begins its stem, not an extension.
  std::size_t dot = source_path.rfind('.');
  if (dot == std::string_view::npos || dot <= name_start) dot = source_path.size();
  return std::string(source_path.substr(0, dot)) +
         printed("%04d%02u%02u %02ld-%02ld-%02ld.xlsx", stamp);
}

std::string clock_text(std::chrono::seconds span) {
  const long total = std::max(static_cast<long>(span.count()), 0L);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                total % 60);
  return buffer;
}

std::string format_local_time(LocalTime time) {
  return printed("%04d-%02u-%02u %02ld:%02ld:%02ld.%06ld", time);
}

std::string format_elapsed(microseconds span) {
  const auto whole_days = floor<days>(span);
  const std::int64_t rest = (span - whole_days).count();  // in [0, one day)
  const std::int64_t micros = rest % 1000000;
  const std::int64_t secs = rest / 1000000;
  std::string text;
  if (const auto n = whole_days.count(); n != 0) {
    text = std::to_string(n) + (n == 1 || n == -1 ? " day, " : " days, ");
  }
  text += clock_text(std::chrono::seconds(secs));
  // Six digits after the point: those of one second more, less its leading "1".
  if (micros != 0) text += "." + std::to_string(1000000 + micros).substr(1);
  return text;
}

std::string start_line(LocalTime start) {
  return "(" + format_local_time(start) + ", 'Begin-----------------------')";
}

std::string finish_line(LocalTime end, std::chrono::microseconds elapsed) {
  return "(" + format_local_time(end) + ", 'Finish-----------------------共耗时', '" +
         format_elapsed(elapsed) + "')";
}

}  // namespace offerscan
