#include <windows.h>

#include "platform/os/interrupt.h"

namespace offerscan {
namespace {

// Windows ends a process a few seconds after its console window is closed
// (and at log-off or shutdown) whatever the handler does, and at once when the
// handler returns. Holding the handler's thread here gives the main thread
// time to notice the flag and unwind: the row being saved completes, the
// console's mode is restored, and the process exits with its own status
// (ExitProcess ends this thread too). The bound stays under the system's.
constexpr DWORD kCloseGraceMs = 4000;

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      request_interrupt();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      request_closing();
      Sleep(kCloseGraceMs);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

// A process started in a new process group has Ctrl+C turned off; turning it
// back on makes Ctrl+C end the run there too.
void install_interrupt_handler() {
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

}  // namespace offerscan
