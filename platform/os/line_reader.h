// What the process consoles of both systems (console_posix.cpp,
// console_win32.cpp) share: the line reading, where the bytes of the input
// arrive in pieces, read from the system by a filling of each system's own,
// and whole lines are taken from them here; the wait for a line typed while
// a run waits; and the buffering of what is written.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace offerscan {

class LineReader {
 public:
  // How lines end. `lf`: at LF, every other byte is text (POSIX, and any
  // redirected input). `console`: a Windows console's input, whose lines end
  // with CR LF (the CR is dropped) and where a line that begins with Ctrl+Z
  // ends the input, as Ctrl+D does on a POSIX terminal.
  enum class Ends { lf, console };

  // Bytes that arrived, in order.
  void append(std::string_view bytes) { pending_.append(bytes); }
  // The input ended: what is pending is its last line.
  void end_input() { at_end_ = true; }
  bool at_end() const { return at_end_; }
  // Drops what arrived and was not taken (keys pressed before a wait).
  void clear() { pending_.clear(); }

  // The next line whose LF has arrived, without the LF (and nothing else
  // stripped); nullopt when none has. Never fills.
  std::optional<std::string> whole_line();

  // The next line without its line break: the next whole line, else `fill`
  // is called until one is complete or the input ends. A last line without a
  // line break counts; nullopt once the input has ended and nothing is left.
  // `fill` appends what arrived or ends the input, and may return with
  // neither (a wait that timed out); what it throws (InterruptedError on
  // Ctrl+C) goes to the caller, and what was pending stays.
  std::optional<std::string> take_line(Ends ends, const std::function<void()>& fill);

 private:
  std::string pending_;
  bool at_end_ = false;
};

// The question of Console::read_line: `prompt` written to `out`, then the
// line that `take` reads. `hidden`, echo turned off for its life when the
// caller made one, lives until the answer is in; the Enter that ended it
// showed no line break then, so one follows (input that ended gets its line
// break from the caller's message).
template <class EchoOff, class Take>
std::optional<std::string> answer_to(std::ostream& out, const std::string& prompt,
                                     std::optional<EchoOff>& hidden, const Take& take) {
  out << prompt << std::flush;
  std::optional<std::string> line = take();
  if (!hidden) return line;
  hidden.reset();
  if (line) out << '\n' << std::flush;
  return line;
}

// Console::wait_for_line's loop: the next whole line of `lines` as soon as
// there is one; else `wait_for_input` is called with a slice of at most
// 100 ms to wait for key presses and take them into `lines`, until `wait`
// has passed (nullopt then, after the whole wait). Throws InterruptedError
// as soon as the interrupt flag is seen, before each slice and after it.
std::optional<std::string> line_within(LineReader& lines, std::chrono::milliseconds wait,
                                       const std::function<void(int slice_ms)>& wait_for_input);

// A stream buffer of the process console: what is written gathers in a
// buffer, which goes to `send` when it is full and at each flush. `send`
// returns how many of the bytes it took; the rest (the start of a character
// that the buffer's end cut) waits for the next.
class ConsoleOutput : public std::streambuf {
 public:
  ConsoleOutput() { setp(buffer_, buffer_ + sizeof buffer_); }
  ConsoleOutput(const ConsoleOutput&) = delete;
  ConsoleOutput& operator=(const ConsoleOutput&) = delete;

 protected:
  virtual std::size_t send(std::string_view bytes) = 0;
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  char buffer_[4096];
};

}  // namespace offerscan
