// The console entry point: one run of the batch driver, its result as the
// exit status (0 after a complete run, 1 after a failure or Ctrl+C). The tool
// takes no arguments; any given are refused with status 2 rather than guessed
// at, since everything it needs is asked on the console.
#include <cstdio>
#include <string>

#include "batch/driver.h"
#include "platform/lang/message.h"
#include "platform/os/interrupt.h"

int main(int argc, char** /*argv*/) {
  if (argc > 1) {
    const std::string usage = offerscan::tr(
        "usage: offerscan (no arguments; the tool asks its questions on the console)");
    std::fprintf(stderr, "%s\n", usage.c_str());
    return 2;
  }
  offerscan::install_interrupt_handler();
  return offerscan::main() == 1 ? 0 : 1;
}
