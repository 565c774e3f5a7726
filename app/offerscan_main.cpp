// The console entry point: one run of the batch driver, its result as the
// exit status (0 after a complete run, 1 after a failure or Ctrl+C, 2 for
// arguments other than one phone list). In a window of its own every way out
// waits for Enter, or the last lines would vanish unread.
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "batch/driver.h"
#include "platform/lang/message.h"
#include "platform/os/console.h"
#include "platform/os/file_system.h"
#include "platform/os/interrupt.h"
#include "platform/os/startup.h"
#include "service/http_service.h"
#include "service/service_address.h"

#ifndef OFFERSCAN_DEFAULT_SERVICE_URL
#error "OFFERSCAN_DEFAULT_SERVICE_URL must be defined by the build"
#endif

namespace {

bool names_a_file(const std::string& argument) {
  try {
    return offerscan::path_kind(argument) == offerscan::PathKind::file;
  } catch (const std::system_error&) {
    return false;
  }
}

// A complete run: the one HTTP client of the run lives as long as it. The
// service address is read once for the run: the environment variable, or the
// address fixed at build time. It is checked at the first exchange.
int batch_run(offerscan::Console& console, const std::string& given_path) {
  const offerscan::ServiceAddress address = offerscan::service_address_from(
      std::getenv(offerscan::kServiceUrlVariable), OFFERSCAN_DEFAULT_SERVICE_URL);
  offerscan::HttpService service(address);
  return offerscan::main(console, offerscan::real_clock(), service, address, given_path) == 1 ? 0
                                                                                              : 1;
}

int run(const std::vector<std::string>& arguments, offerscan::Console& console) {
  using offerscan::tr;
  if (arguments.empty()) return batch_run(console, "");
  if (arguments.size() == 1 && names_a_file(arguments[0])) return batch_run(console, arguments[0]);
  if (arguments.size() == 1 && !arguments[0].starts_with('-')) {
    console.err() << tr("{0}: no such file", arguments[0]) << '\n';
  }
  console.err() << tr("usage: offerscan [phone list] (everything else is asked on the console)")
                << std::endl;
  return 2;
}

// The line and the wait that keep a window of its own open. A Ctrl+C or the
// end of input ends the wait as Enter does; a window being closed is not
// waited on.
void hold_window(offerscan::Console& console) {
  if (!console.owns_window() || offerscan::closing_requested()) return;
  offerscan::clear_interrupt();
  console.err() << offerscan::tr("Press Enter to close this window") << std::endl;
  console.wait_for_enter();
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is said: every line of the run speaks the same language.
  offerscan::set_language(offerscan::user_language());
  offerscan::install_interrupt_handler();
  const std::vector<std::string> arguments = offerscan::program_arguments(argc, argv);
  offerscan::Console& console = offerscan::process_console();
  const int status = run(arguments, console);
  hold_window(console);
  return status;
}
