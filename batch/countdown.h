// The countdown of a pause of the run: the time left on one line of standard
// error, redrawn in place on a terminal with where the run stands after it,
// and the window's title saying what the run waits for, so that a minimised
// window tells it on the taskbar. The session pause and the pause for an
// unreachable service both draw through here.
#pragma once

#include <chrono>

#include "batch/run_stats.h"
#include "platform/os/console.h"

namespace offerscan {

enum class PauseReason {
  kNewLogin,  // the session expired: a renewed session value is awaited
  kOutage,    // the service cannot be reached: it is tried again afterwards
};

class Countdown {
 public:
  // `stats` may be null (then the line holds the time left alone).
  Countdown(Console& console, PauseReason reason, RunStats* stats);
  // The line wiped and the title back to the run's progress.
  ~Countdown();
  Countdown(const Countdown&) = delete;
  Countdown& operator=(const Countdown&) = delete;

  // Draws the time left, rounded up to whole seconds; the line on a terminal
  // only, the title everywhere.
  void show(std::chrono::milliseconds left);
  // Wipes the line, so that a message stands clean; the next show() draws it
  // again below.
  void clear();

 private:
  Console& console_;
  PauseReason reason_;
  RunStats* stats_;
  bool shown_ = false;
};

}  // namespace offerscan
