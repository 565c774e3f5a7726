// The console entry point: one run of the batch driver, its result as the
// exit status (0 after a complete run, 1 after a failure or Ctrl+C). The tool
// takes no arguments; any given are refused with status 2 rather than guessed
// at, since everything it needs is asked on the console.
#include <cstdio>

#include "batch/driver.h"
#include "platform/os/interrupt.h"

int main(int argc, char** /*argv*/) {
  if (argc > 1) {
    std::fputs("usage: offerscan (no arguments; the tool asks its questions on the console)\n",
               stderr);
    return 2;
  }
  offerscan::install_interrupt_handler();
  return offerscan::main() == 1 ? 0 : 1;
}
