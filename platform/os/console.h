// The console seam: where the dialogue is read and the run's lines go. The
// process console (standard input, output and error) is owned by this unit;
// tests pass a Console over string streams. Text passes as bytes both ways, so
// UTF-8 prompts and answers arrive unchanged.
#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

namespace offerscan {

class Console {
 public:
  virtual ~Console() = default;
  // The dialogue and the run's lines (standard output).
  virtual std::ostream& out() = 0;
  // Progress and summary, kept apart from the dialogue (standard error).
  virtual std::ostream& err() = 0;
  // Whether err() is a terminal, where a line may rewrite itself.
  virtual bool err_is_terminal() const = 0;
  // The columns a line of err() can show before it wraps, read afresh at each
  // call (the window may have been resized): the terminal's width, or the
  // visible width of a Windows console window; 80 when unknown.
  virtual int columns() const = 0;
  // Writes `prompt` to out() without a line break, then reads the rest of the
  // current input line without its line break. With hide_echo on a terminal,
  // echo is off before the prompt shows (so nothing typed at once is seen)
  // and a line break is written after the answer. Returns nullopt when the
  // input ends before any character of the line; a last line without a line
  // break counts. On a Windows console lines end with CR LF, and a line that
  // begins with Ctrl+Z ends the input as Ctrl+D does on a POSIX terminal
  // (platform/os/line_reader.h). Throws InterruptedError when Ctrl+C is
  // pressed while waiting.
  virtual std::optional<std::string> read_line(const std::string& prompt, bool hide_echo) = 0;
  // Whether input comes from a terminal, where the user can type while a
  // run waits (a renewed session value during the expired-session pause).
  virtual bool in_is_terminal() const = 0;
  // On a terminal: waits at most `wait` for a whole line typed there, with
  // echo off while it waits (restored before it returns, on every way out).
  // Returns the line without its line break; nullopt when no line was
  // completed in time (what was typed so far is kept for the next call), the
  // input ended, or input is not a terminal. On a terminal a nullopt comes
  // only once the whole wait has passed, ended input included: the
  // expired-session pause counts its time by these waits. Throws
  // InterruptedError on Ctrl+C.
  virtual std::optional<std::string> wait_for_line(std::chrono::milliseconds wait) = 0;
  // On a terminal: echo stays off from begin_hidden_input() to the matching
  // end_hidden_input(), so that a value typed or pasted while the run waits
  // is never shown, not even between two waits or before the first. Pairs
  // nest; use HiddenInput, which ends it on every way out.
  virtual void begin_hidden_input() = 0;
  virtual void end_hidden_input() = 0;
  // Whether the window the tool writes to closes when it exits: a console
  // window of its own (started by a double-click, a drop onto the program or a
  // shortcut), no other program on it, and input and output both on it. Then
  // the last lines would vanish unread, so the caller waits for Enter. False
  // when started from a shell, with a stream redirected, and on systems whose
  // terminals outlive their programs.
  virtual bool owns_window() const = 0;
  // Where owns_window(): waits for an Enter typed from now on. Keys pressed
  // while the run went on are dropped first, or an Enter typed hours ago
  // would close the window before it is read. Ctrl+C and the end of input end
  // the wait too. Elsewhere returns at once.
  virtual void wait_for_enter() = 0;
  // From begin_unattended() to the matching end_unattended() the run walks its
  // numbers with nobody needed at the window. Where a click or a selection in
  // the window would stop the program at its next write (Windows' QuickEdit
  // mode) that mode is off, and the system is asked to stay awake (the display
  // may still sleep). The user's settings come back at the end; between
  // begin_hidden_input() and end_hidden_input() (the session pause, where a
  // renewed value may be pasted with the mouse) the window's own setting is
  // back. Pairs nest; use Unattended, which ends it on every way out.
  virtual void begin_unattended() = 0;
  virtual void end_unattended() = 0;
  // The title of the window, so that a minimised run shows where it is. On a
  // terminal through its title sequences, the old title saved first and given
  // back when the process ends; nothing when there is no window to name.
  virtual void set_title(const std::string& title) = 0;
};

// A begin/end pair of the console held for the life of the object.
template <void (Console::*Begin)(), void (Console::*End)()>
class ConsoleScope {
 public:
  explicit ConsoleScope(Console& console) : console_(console) { (console_.*Begin)(); }
  ~ConsoleScope() { (console_.*End)(); }
  ConsoleScope(const ConsoleScope&) = delete;
  ConsoleScope& operator=(const ConsoleScope&) = delete;

 private:
  Console& console_;
};

// The unattended part of a run; echo off on the terminal.
using Unattended = ConsoleScope<&Console::begin_unattended, &Console::end_unattended>;
using HiddenInput = ConsoleScope<&Console::begin_hidden_input, &Console::end_hidden_input>;

// Standard input, output and error of the process. Input is read from fd 0
// directly, polling with a short time-out so that Ctrl+C is noticed promptly,
// and cut into lines by the one rule of platform/os/line_reader.h;
// terminal echo, when turned off for an answer, is restored on every way out.
// On Windows a stream attached to a console passes through the wide console
// API (WriteConsoleW, ReadConsoleW), so text is UTF-8 inside and shows the
// same under any console code page; a redirected stream carries the UTF-8
// bytes as they are, line breaks unchanged.
Console& process_console();

}  // namespace offerscan
