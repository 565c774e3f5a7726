/*
 * Cuts lines from the front of pending_, calling `fill` only while no LF is there and the input
 * has not ended.
 */
#include "platform/os/line_reader.h"

#include <utility>

namespace offerscan {

std::optional<std::string> LineReader::whole_line() {
  const auto end = pending_.find('\n');
  if (end == std::string::npos) return std::nullopt;
  std::string line = pending_.substr(0, end);
  pending_.erase(0, end + 1);
  return line;
}

std::optional<std::string> LineReader::take_line(Ends ends, const std::function<void()>& fill) {
  for (;;) {
    if (std::optional<std::string> line = whole_line()) {
      if (ends == Ends::console) {
        if (!line->empty() && line->back() == '\r') line->pop_back();
        // Whatever arrived after the Ctrl+Z is dropped with it.
        if (line->starts_with('\x1a')) {
          at_end_ = true;
          pending_.clear();
          return std::nullopt;
        }
      }
      return line;
    }
    if (at_end_) {
      // With the input ended after "a\nb", the calls give "a", then "b", then nullopt.
      if (pending_.empty()) return std::nullopt;
      return std::exchange(pending_, std::string());
    }
    fill();
  }
}

}  // namespace offerscan
