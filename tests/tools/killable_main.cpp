// offerscan with a kill switch, for the kill and fault trials only: the same
// run, but OFFERSCAN_KILL_AT=NAME:N ends the process the hard way (SIGKILL; on
// Windows TerminateProcess, as Task Manager does) at the N-th time the run
// passes the named point (interrupt.h). OFFERSCAN_HOLD_AT=NAME:N with
// OFFERSCAN_HOLD_FILE=PATH instead creates PATH there and waits until it is
// gone, so a trial can change the world (fill the disk, delete the lock file)
// at that instant. OFFERSCAN_WALL_JUMP=SECONDS moves the wall clock by that
// much once the first row is saved, as a clock set back or on would. Its
// process id goes to standard error first, so a trial can end it from outside
// by its id.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include "batch/driver.h"
#include "platform/lang/message.h"
#include "platform/os/console.h"
#include "platform/os/interrupt.h"
#include "platform/os/startup.h"
#include "service/http_service.h"
#include "service/service_address.h"

namespace {

std::string kill_name;
long kill_count = 0;
std::string hold_name;
long hold_count = 0;
std::string hold_file;
bool wall_jumped = false;

[[noreturn]] void die() {
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), 9);
#else
  kill(getpid(), SIGKILL);
#endif
  std::abort();
}

// "NAME:N" (N = 1 without a colon).
void parse_point(const char* at, std::string& name, long& count) {
  const char* colon = std::strrchr(at, ':');
  name = colon != nullptr ? std::string(at, colon) : std::string(at);
  count = colon != nullptr ? std::strtol(colon + 1, nullptr, 10) : 1;
}

void hold() {
  std::ofstream(hold_file) << "held\n";
  while (std::ifstream(hold_file)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void on_point(const char* name) {
  if (std::strcmp(name, "after_result_save") == 0) wall_jumped = true;
  if (kill_name == name && --kill_count == 0) die();
  if (hold_name == name && --hold_count == 0) hold();
}

// The real clock, its wall readings moved by `jump` once the first row is saved.
class JumpingClock : public offerscan::Clock {
 public:
  explicit JumpingClock(double jump)
      : jump_(std::chrono::microseconds(static_cast<long long>(jump * 1e6))) {}
  offerscan::LocalTime now() override {
    const offerscan::LocalTime wall = offerscan::real_clock().now();
    return wall_jumped ? wall + jump_ : wall;
  }
  std::chrono::microseconds monotonic() override { return offerscan::real_clock().monotonic(); }
  void pause(double seconds) override { offerscan::real_clock().pause(seconds); }

 private:
  std::chrono::microseconds jump_;
};

}  // namespace

int main() {
  offerscan::set_language(offerscan::user_language());  // as offerscan's own entry point
#ifdef _WIN32
  std::fprintf(stderr, "pid %lu\n", static_cast<unsigned long>(GetCurrentProcessId()));
#else
  std::fprintf(stderr, "pid %ld\n", static_cast<long>(getpid()));
#endif
  std::fflush(stderr);
  if (const char* at = std::getenv("OFFERSCAN_KILL_AT")) parse_point(at, kill_name, kill_count);
  if (const char* at = std::getenv("OFFERSCAN_HOLD_AT")) {
    parse_point(at, hold_name, hold_count);
    if (const char* file = std::getenv("OFFERSCAN_HOLD_FILE")) hold_file = file;
  }
  offerscan::set_test_point_handler(on_point);
  const char* jump = std::getenv("OFFERSCAN_WALL_JUMP");
  JumpingClock clock(jump != nullptr ? std::strtod(jump, nullptr) : 0);
  offerscan::install_interrupt_handler();
  // The trials always set the address; no address is built into this program.
  const offerscan::ServiceAddress address =
      offerscan::service_address_from(std::getenv(offerscan::kServiceUrlVariable), "");
  offerscan::HttpService service(address);
  return offerscan::main(offerscan::process_console(), clock, service, address) == 1 ? 0 : 1;
}
