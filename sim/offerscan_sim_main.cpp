// offerscan-sim: serves a scenario on a loopback address until SIGINT or
// SIGTERM, logging one line per request to stderr. The session cookie is never
// logged; only method, target and status are.
#include <signal.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>

#include "sim/loopback.h"
#include "sim/simulator.h"

namespace {

constexpr const char* usage =
    "usage: offerscan-sim [--host ADDRESS] [--port N] [--scenario FILE]\n"
    "  --host ADDRESS   loopback address to listen on (default 127.0.0.1)\n"
    "  --port N         port to listen on (default 9004; 0 picks a free one)\n"
    "  --scenario FILE  scenario to serve (default examples/scenario.json when it\n"
    "                   exists in the current folder, else an empty scenario)\n";

constexpr int exit_usage = 2;

std::string now_text() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

// Returns the exit code so that main can end with "return fail(...)". Exceptions from loading or
// serving come through here too, so they also exit with 2.
int fail(const std::string& message) {
  std::cerr << "offerscan-sim: " << message << "\n";
  return exit_usage;
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  int port = 9004;
  std::string scenario_path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << usage;
      return 0;
    }
    // The name is checked before its value is looked for, so an unknown last argument is reported
    // as unknown, not as lacking a value.
    if (arg != "--host" && arg != "--port" && arg != "--scenario") {
      return fail("unknown argument \"" + arg + "\"\n" + usage);
    }
    if (i + 1 >= argc) return fail(arg + " needs a value");
    // Taken as it stands, even when it looks like an option; a repeated option overrides the
    // earlier one.
    const std::string value = argv[++i];
    if (arg == "--host") {
      host = value;
    } else if (arg == "--scenario") {
      scenario_path = value;
    } else {
      std::size_t used = 0;
      try {
        port = std::stoi(value, &used);
      } catch (const std::exception&) {
        used = 0;
      }
      // stoi stops at the first character that does not fit: "80x" gives 80 with used 2 against a
      // size of 3 and is refused. "70000" is read in full and fails the range check.
      if (used != value.size() || port < 0 || port > 65535) {
        return fail("--port \"" + value + "\" is not a port number (0 to 65535)");
      }
    }
  }
  // Checked after the loop, so it applies to the host finally chosen, and before any scenario is
  // loaded.
  if (!offerscan::sim::is_loopback_host(host)) {
    return fail("--host \"" + host +
                "\" is not a loopback address; the simulator serves loopback only");
  }
  if (scenario_path.empty() && std::filesystem::exists("examples/scenario.json")) {
    scenario_path = "examples/scenario.json";
  }

  // Blocked before any thread starts, so that every server thread inherits
  // the mask and the signals wait for sigwait below.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  try {
    auto simulator = scenario_path.empty()
                         ? offerscan::sim::Simulator(nlohmann::ordered_json::object())
                         : offerscan::sim::Simulator::from_file(scenario_path);
    std::mutex log_mutex;
    simulator.set_request_logger(
        [&log_mutex](const std::string& method, const std::string& target, int status) {
          // Requests may be logged from several server threads; the lock keeps each line whole.
          std::lock_guard lock(log_mutex);
          std::cerr << now_text() << ' ' << method << ' ' << target << ' '
                    << (status == 0 ? std::string("reset") : std::to_string(status)) << std::endl;
        });
    simulator.start(host, port);
    // Printed after start, since with port 0 the port is not known before a free one has been
    // picked.
    std::cerr << "offerscan-sim listening on " << simulator.base_url() << std::endl;
    int received = 0;
    // The main thread sleeps here while the server threads work. The signals stay blocked
    // afterwards, so a second Ctrl+C stays pending and does not cut the stop short.
    sigwait(&signals, &received);
    std::cerr << "offerscan-sim stopping" << std::endl;
    // The logger refers to log_mutex, which is declared after simulator and so destroyed before
    // it; serving has to end while this block is still open.
    simulator.stop();
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return 0;
}
