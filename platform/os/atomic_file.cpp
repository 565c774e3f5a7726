#include "platform/os/atomic_file.h"

#include <utility>

namespace offerscan {
namespace {

HeldTargetWait& held_target_wait() {
  static HeldTargetWait wait;
  return wait;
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

bool wait_for_held_target(const std::string& target, unsigned failed_tries) {
  const HeldTargetWait& wait = held_target_wait();
  if (!wait) return false;
  const Watched watched;
  wait(target, failed_tries);
  return true;
}

}  // namespace offerscan
