#include <signal.h>

#include <ctime>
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
  // No SA_RESTART among the flags (all zero): a blocked read returns EINTR.
  struct sigaction action {};
  action.sa_handler = on_interrupt_signal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGHUP, SIGTERM}) sigaction(signal_number, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

LocalTime local_now() {
  using namespace std::chrono;
  const auto utc = time_point_cast<microseconds>(system_clock::now());
  const std::time_t secs = system_clock::to_time_t(time_point_cast<seconds>(utc));
  std::tm parts{};
  long offset = 0;
  if (localtime_r(&secs, &parts) != nullptr) offset = parts.tm_gmtoff;
  return LocalTime{utc.time_since_epoch() + seconds{offset}};
}

}  // namespace offerscan
