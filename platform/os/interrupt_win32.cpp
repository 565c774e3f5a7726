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

// FILETIME counts 100 ns ticks from 1601-01-01; the Unix epoch is this many
// ticks later.
constexpr long long kUnixEpochTicks = 116444736000000000LL;

// GetSystemTimePreciseAsFileTime (Windows 8 on) reads the clock to well
// under a microsecond; Windows 7 has only the reading of the last timer tick
// (1 to 16 ms), taken when the precise one is missing. Looked up once, by
// name, so that the exe still starts where it is absent.
using ReadSystemTime = void(WINAPI*)(LPFILETIME);

ReadSystemTime system_time_reader() {
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const FARPROC precise =
      kernel == nullptr ? nullptr : GetProcAddress(kernel, "GetSystemTimePreciseAsFileTime");
  if (precise == nullptr) return &GetSystemTimeAsFileTime;
  // Casting through void(*)() keeps GCC's -Wcast-function-type quiet about a
  // cast that GetProcAddress always needs.
  return reinterpret_cast<ReadSystemTime>(reinterpret_cast<void (*)()>(precise));
}

long long ticks_of(const FILETIME& time) {
  return static_cast<long long>((static_cast<unsigned long long>(time.dwHighDateTime) << 32) |
                                time.dwLowDateTime);
}

}  // namespace

// A process started in a new process group has Ctrl+C turned off; turning it
// back on makes Ctrl+C end the run there too.
void install_interrupt_handler() {
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

// The offset is the one in force at this instant (daylight saving time
// included), taken from the system's time zone with minute precision; the
// microseconds come from the precise UTC reading where the system has one.
LocalTime local_now() {
  using namespace std::chrono;
  FILETIME utc_file{};
  static const ReadSystemTime read_system_time = system_time_reader();
  read_system_time(&utc_file);
  const long long utc_ticks = ticks_of(utc_file);
  const microseconds utc{(utc_ticks - kUnixEpochTicks) / 10};

  microseconds offset{0};
  SYSTEMTIME utc_parts{};
  SYSTEMTIME local_parts{};
  FILETIME local_file{};
  if (FileTimeToSystemTime(&utc_file, &utc_parts) &&
      SystemTimeToTzSpecificLocalTime(nullptr, &utc_parts, &local_parts) &&
      SystemTimeToFileTime(&local_parts, &local_file)) {
    // Both readings dropped the same sub-millisecond part; round away the
    // rest to whole minutes, the unit of every time zone offset.
    const long long diff_ticks = ticks_of(local_file) - (utc_ticks - utc_ticks % 10000);
    const long long minute = 600000000LL;
    const long long minutes = (diff_ticks + (diff_ticks >= 0 ? minute / 2 : -minute / 2)) / minute;
    offset = duration_cast<microseconds>(std::chrono::minutes{minutes});
  }
  return LocalTime{utc + offset};
}

}  // namespace offerscan
