// Watches the console a program runs on, from the outside: starts the
// program on this console, turns QuickEdit on first (as a user's console
// has it), and records every change of QuickEdit and of the console title
// while the program runs, and once more after it has exited.
//
//   offerscan-console-probe LOG PROGRAM [ARGUMENT...]
//
// LOG gets one line per change, "quickedit on", "quickedit off" or
// "title TEXT" (UTF-8), then "exit STATUS"; the probe exits with the
// program's status.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/os/win32_text.h"

namespace {

std::wstring quoted(const std::wstring& argument) {
  std::wstring text = L"\"";
  for (wchar_t c : argument) {
    if (c == L'"') text += L'\\';
    text += c;
  }
  return text + L"\"";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fputs("usage: offerscan-console-probe LOG PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  const HANDLE input =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) {
    std::fputs("offerscan-console-probe: no console\n", stderr);
    return 2;
  }
  SetConsoleMode(input, mode | ENABLE_EXTENDED_FLAGS | ENABLE_QUICK_EDIT_MODE);

  std::wstring command;
  for (int i = 2; i < argc; ++i) command += (i > 2 ? L" " : L"") + quoted(argv[i]);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::fputs("offerscan-console-probe: cannot start the program\n", stderr);
    return 2;
  }

  std::string log;
  int quick_edit = -1;
  std::wstring title = L"\x1";
  auto look = [&] {
    DWORD now = 0;
    if (GetConsoleMode(input, &now)) {
      const int on = (now & ENABLE_QUICK_EDIT_MODE) != 0 ? 1 : 0;
      if (on != quick_edit) log += on != 0 ? "quickedit on\n" : "quickedit off\n";
      quick_edit = on;
    }
    wchar_t text[1024] = L"";
    GetConsoleTitleW(text, 1024);
    if (title != text) log += "title " + offerscan::to_utf8(text) + "\n";
    title = text;
  };
  look();
  while (WaitForSingleObject(process.hProcess, 20) == WAIT_TIMEOUT) look();
  look();
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  log += "exit " + std::to_string(status) + "\n";
  const HANDLE out = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(out, log.data(), static_cast<DWORD>(log.size()), &written, nullptr);
  CloseHandle(out);
  return static_cast<int>(status);
}
