// The process-wide interrupt flag. The console's Ctrl+C handling sets it;
// every blocking step (a prompt, a pause, an HTTP exchange) polls it and gives
// up within about a second. A save in progress is never cut: it completes, and
// the next step sees the flag; only a save's wait for a file that another
// program holds (platform/os/atomic_file.h) ends on it, leaving the file as
// the previous save left it.
#pragma once

namespace offerscan {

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

// Makes Ctrl+C (SIGINT), and a hang-up or termination request (SIGHUP,
// SIGTERM), set the flag and nothing else: blocking steps notice it and
// unwind, so terminal echo and the result file are left in order whichever
// way the run is stopped. Interrupted system calls are not restarted, so a
// waiting read or poll returns at once. On Windows the console's Ctrl+C,
// Ctrl+Break and the closing of its window (or log-off, shutdown) set the
// flag; for a closing window the handler holds the system off for a few
// seconds, while the run unwinds.
void install_interrupt_handler();

}  // namespace offerscan
