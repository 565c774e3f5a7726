#include "platform/os/line_reader.h"

#include <algorithm>
#include <utility>

#include "platform/os/interrupt.h"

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

std::optional<std::string> line_within(LineReader& lines, std::chrono::milliseconds wait,
                                       const std::function<void(int slice_ms)>& wait_for_input) {
  using std::chrono::steady_clock;
  const steady_clock::time_point deadline = steady_clock::now() + wait;
  for (;;) {
    throw_if_interrupted();
    if (std::optional<std::string> line = lines.whole_line()) return line;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    wait_for_input(static_cast<int>(std::min<long long>(left.count(), 100)));
    throw_if_interrupted();
  }
}

ConsoleOutput::int_type ConsoleOutput::overflow(int_type c) {
  sync();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int ConsoleOutput::sync() {
  const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
  const std::size_t sent = send(std::string_view(pbase(), size));
  traits_type::move(buffer_, pbase() + sent, size - sent);
  setp(buffer_, buffer_ + sizeof buffer_);
  pbump(static_cast<int>(size - sent));
  return 0;
}

}  // namespace offerscan
