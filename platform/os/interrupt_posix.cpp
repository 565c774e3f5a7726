#include "platform/os/interrupt.h"

#include <signal.h>

#include <atomic>

#include "platform/error.h"

namespace offerscan {
namespace {
std::atomic<bool> flag{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void on_interrupt_signal(int) {
  request_interrupt();
}
}  // namespace

bool interrupt_requested() noexcept {
  return flag.load(std::memory_order_relaxed);
}
void request_interrupt() noexcept {
  flag.store(true, std::memory_order_relaxed);
}
void clear_interrupt() noexcept {
  flag.store(false, std::memory_order_relaxed);
}
void throw_if_interrupted() {
  if (interrupt_requested()) throw InterruptedError();
}

void install_interrupt_handler() {
  struct sigaction action {};
  action.sa_handler = on_interrupt_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (int signal_number : {SIGINT, SIGHUP, SIGTERM}) sigaction(signal_number, &action, nullptr);
}

}  // namespace offerscan
