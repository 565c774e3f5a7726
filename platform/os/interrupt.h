// The process-wide interrupt flag, set by Ctrl+C. Every blocking step (a
// prompt, a pause, an HTTP exchange) polls it and gives up within about a
// second. A save in progress is never cut; only its wait for a held file
// (atomic_file.h) ends on it.
//
// The clock seam lives here too, since its pause is cut short by the flag:
// the local wall time to the microsecond and a blocking pause. The
// process-wide real clock is owned by this unit; tests pass their own Clock
// that returns scripted times and records pauses instead of waiting.
#pragma once

#include <chrono>

namespace offerscan {
// A reading of the local wall clock (the time zone's offset already applied).
using LocalTime = std::chrono::local_time<std::chrono::microseconds>;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime now() = 0;
  // A clock that only moves forward, for spans (elapsed time, pauses): a wall
  // clock set back an hour or on a day changes none of them. Its zero is
  // arbitrary.
  virtual std::chrono::microseconds monotonic() = 0;
  // Blocks for `seconds`. Throws InterruptedError as soon as the interrupt flag
  // is set, before or during the wait, so Ctrl+C cuts even a long pause short.
  virtual void pause(double seconds) = 0;
};

// The wall clock of the machine; its pause sleeps in short slices and checks
// the interrupt flag between them.
Clock& real_clock();

// The system's reading of the local wall time, the one part of the real
// clock that each system gives its own way (interrupt_posix.cpp,
// interrupt_win32.cpp).
LocalTime local_now();

bool interrupt_requested() noexcept;
// Async-signal-safe: only stores to a lock-free atomic.
void request_interrupt() noexcept;
void clear_interrupt() noexcept;
// Standard output or error can no longer be written (a pipe whose reader
// quit, a closed descriptor): sets the flag, so the run ends as on a hang-up,
// and remembers why. Cleared with the flag.
void note_console_gone() noexcept;
bool console_gone() noexcept;
// Throws InterruptedError when the flag is set.
void throw_if_interrupted();
// Whether the run is being ended from outside rather than by the user's
// Ctrl+C: its console window closed, the user logging off, the system shutting
// down (SIGHUP or SIGTERM on POSIX). Also sets the interrupt flag. Nothing may
// then wait for the user, who is gone.
bool closing_requested() noexcept;
void request_closing() noexcept;

// Makes Ctrl+C, a hang-up or a termination request (on Windows Ctrl+Break,
// a closed window, log-off, shutdown) set the flag and nothing else, so the
// run unwinds with echo and the result file in order. Interrupted system
// calls are not restarted. For a closing window the handler holds the system
// off for a few seconds while the run unwinds.
void install_interrupt_handler();

// Named points of a run (before the first save, between a save and the
// record that follows it, inside a save) where a test build's program stops
// the process, to show what a kill at that moment leaves. The tool itself
// sets no handler, so a point costs one load and does nothing.
using TestPointHandler = void (*)(const char* name);
void set_test_point_handler(TestPointHandler handler) noexcept;
void test_point(const char* name) noexcept;

}  // namespace offerscan
