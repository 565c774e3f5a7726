#include "platform/os/atomic_file.h"

#include <memory>
#include <utility>

namespace offerscan {
namespace {

HeldTargetWait held_target_wait;
HeldTargetWatch held_target_watch;

}  // namespace

void set_held_target_wait(HeldTargetWait wait) {
  held_target_wait = std::move(wait);
}

void set_held_target_watch(HeldTargetWatch watch) {
  held_target_watch = std::move(watch);
}

bool wait_for_held_target(const std::string& target, unsigned failed_tries) {
  if (!held_target_wait) return false;
  if (held_target_watch) held_target_watch(true);
  // Told that the wait ended on every way out, Ctrl+C included.
  const auto tell_end = [](HeldTargetWatch* watch) {
    if (*watch) (*watch)(false);
  };
  const std::unique_ptr<HeldTargetWatch, decltype(tell_end)> ended(&held_target_watch, tell_end);
  held_target_wait(target, failed_tries);
  return true;
}

}  // namespace offerscan
