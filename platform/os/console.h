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
  // Writes `prompt` to out() without a line break and reads the input line
  // (line_reader.h), nullopt when the input ended. With hide_echo on a
  // terminal, echo is off before the prompt shows and a line break follows
  // the answer. Throws InterruptedError on Ctrl+C.
  virtual std::optional<std::string> read_line(const std::string& prompt, bool hide_echo) = 0;
  // Whether input comes from a terminal, where the user can type while a
  // run waits (a renewed session value during the expired-session pause).
  virtual bool in_is_terminal() const = 0;
  // On a terminal: waits at most `wait`, echo off, for a whole line typed
  // there. nullopt when none was completed in time (what was typed so far
  // waits for the next call), or input is not a terminal; on a terminal only
  // once the whole wait has passed, ended input included, since the
  // expired-session pause counts its time by these waits. Throws
  // InterruptedError on Ctrl+C.
  virtual std::optional<std::string> wait_for_line(std::chrono::milliseconds wait) = 0;
  // On a terminal echo stays off from begin to end, between two waits as
  // well, so a value pasted while the run waits is never shown. Pairs nest
  // (HiddenInput).
  virtual void begin_hidden_input() = 0;
  virtual void end_hidden_input() = 0;
  // Whether the window closes when the tool exits: a console window of its
  // own, no other program on it, input and output both on it. Its last lines
  // would then vanish unread, so the caller waits for Enter. False from a
  // shell, with a stream redirected, and where terminals outlive programs.
  virtual bool owns_window() const = 0;
  // Where owns_window(): waits for an Enter typed from now on (keys pressed
  // earlier are dropped), Ctrl+C or the end of input. Elsewhere returns.
  virtual void wait_for_enter() = 0;
  // From begin to end the run needs nobody at the window: a mode in which a
  // click stops the program at its next write (Windows' QuickEdit) is off,
  // except while input is hidden (a renewed value may be pasted with the
  // mouse), and the system is asked to stay awake. Pairs nest (Unattended).
  virtual void begin_unattended() = 0;
  virtual void end_unattended() = 0;
  // The window's title, so a minimised run shows where it is; the old title
  // comes back when the process ends. Nothing without a window to name.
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

// Standard input, output and error of the process. Input is polled in short
// slices, so Ctrl+C is noticed promptly. A Windows console is written and read
// through the wide console API, so UTF-8 shows the same under any code page;
// a redirected stream carries the bytes as they are.
Console& process_console();

}  // namespace offerscan
