/*
 * Routes SIGINT to request_interrupt, and SIGHUP and SIGTERM to request_closing; both only store
 * to atomics, so they may run inside a handler.
 */
#include <signal.h>

#include <initializer_list>

#include "platform/os/interrupt.h"

namespace offerscan {
namespace {
void on_interrupt_signal(int signal_number) {
  if (signal_number == SIGINT) {
    request_interrupt();
  } else {
    request_closing();
  }
}
}  // namespace

void install_interrupt_handler() {
  struct sigaction action {};
  action.sa_handler = on_interrupt_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (int signal_number : {SIGINT, SIGHUP, SIGTERM}) sigaction(signal_number, &action, nullptr);
  // With SIGPIPE ignored, a write to a closed pipe fails with EPIPE instead of killing the
  // process.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace offerscan
