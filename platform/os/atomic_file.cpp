#include "platform/os/atomic_file.h"

#include <utility>

#include "platform/lang/message.h"
#include "platform/os/clock.h"
#include "platform/os/console.h"

namespace offerscan {
namespace {

constexpr double kHeldTargetRetrySeconds = 2.0;

HeldTargetWait& held_target_wait() {
  static HeldTargetWait wait;
  return wait;
}

void default_held_target_wait(const std::string& target, unsigned failed_tries) {
  if (failed_tries == 1) {
    Console& console = process_console();
    // A progress line may stand on the terminal; the notice takes its place
    // and the next progress line is drawn below it.
    if (console.err_is_terminal()) console.err() << "\r\x1b[K";
    console.err() << tr("cannot save {0}: another program has it open; close it there, and "
                        "saving is tried again every 2 seconds",
                        target)
                  << std::endl;
  }
  real_clock().pause(kHeldTargetRetrySeconds);
}

HeldTargetWatch& held_target_watch() {
  static HeldTargetWatch watch;
  return watch;
}

// Tells the watch that the wait ended on every way out, Ctrl+C included.
class Watched {
 public:
  Watched() {
    if (const HeldTargetWatch& watch = held_target_watch()) watch(true);
  }
  ~Watched() {
    if (const HeldTargetWatch& watch = held_target_watch()) watch(false);
  }
  Watched(const Watched&) = delete;
  Watched& operator=(const Watched&) = delete;
};

}  // namespace

void set_held_target_wait(HeldTargetWait wait) {
  held_target_wait() = std::move(wait);
}

void set_held_target_watch(HeldTargetWatch watch) {
  held_target_watch() = std::move(watch);
}

void wait_for_held_target(const std::string& target, unsigned failed_tries) {
  const Watched watched;
  if (const HeldTargetWait& wait = held_target_wait()) {
    wait(target, failed_tries);
  } else {
    default_held_target_wait(target, failed_tries);
  }
}

}  // namespace offerscan
