// The clock seam: the local wall time to the microsecond and a blocking pause.
// The process-wide real clock is owned by this unit; tests pass their own
// Clock that returns scripted times and records pauses instead of waiting.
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
// clock that each system gives its own way (clock_posix.cpp, clock_win32.cpp).
LocalTime local_now();

}  // namespace offerscan
