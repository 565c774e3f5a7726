// offerscan with a kill switch, for the kill trials only: the same run, but
// OFFERSCAN_KILL_AT=NAME:N ends the process the hard way (SIGKILL; on
// Windows TerminateProcess, as Task Manager does) at the N-th time the run
// passes the named point (test_point.h). Its process id goes to standard
// error first, so a trial can end it from outside by its id.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include "batch/driver.h"
#include "platform/lang/message.h"
#include "platform/os/clock.h"
#include "platform/os/console.h"
#include "platform/os/interrupt.h"
#include "platform/os/test_point.h"
#include "platform/os/user_language.h"
#include "service/http_service.h"
#include "service/service_address.h"

namespace {

std::string kill_name;
long kill_count = 0;

[[noreturn]] void die() {
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), 9);
#else
  kill(getpid(), SIGKILL);
#endif
  std::abort();
}

void on_point(const char* name) {
  if (kill_name == name && --kill_count == 0) die();
}

}  // namespace

int main() {
  offerscan::set_language(offerscan::user_language());  // as offerscan's own entry point
#ifdef _WIN32
  std::fprintf(stderr, "pid %lu\n", static_cast<unsigned long>(GetCurrentProcessId()));
#else
  std::fprintf(stderr, "pid %ld\n", static_cast<long>(getpid()));
#endif
  std::fflush(stderr);
  if (const char* at = std::getenv("OFFERSCAN_KILL_AT")) {
    const char* colon = std::strrchr(at, ':');
    kill_name = colon != nullptr ? std::string(at, colon) : std::string(at);
    kill_count = colon != nullptr ? std::strtol(colon + 1, nullptr, 10) : 1;
    offerscan::set_test_point_handler(on_point);
  }
  offerscan::install_interrupt_handler();
  // The trials always set the address; no address is built into this program.
  const offerscan::ServiceAddress address =
      offerscan::service_address_from(std::getenv(offerscan::kServiceUrlVariable), "");
  offerscan::HttpService service(address);
  return offerscan::main(offerscan::process_console(), offerscan::real_clock(), service, address) ==
                 1
             ? 0
             : 1;
}
