// Holds a result workbook open the way a spreadsheet program does, without
// sharing, so that nothing can replace it for a while.
//
//   offerscan-hold-file FOLDER AFTER_MS HOLD_MS
//
// Waits (up to a minute) for the first file in FOLDER whose name matches
// "phones2*.xlsx", lets AFTER_MS pass (the run reads the new file back once
// and saves its first rows, as before anyone could open it), opens it with no
// sharing, prints "held NAME", keeps it for HOLD_MS, closes it and prints
// "released". Exits 1 when no such file appears or it cannot be opened.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/os/win32_text.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fputs("usage: offerscan-hold-file FOLDER AFTER_MS HOLD_MS\n", stderr);
    return 2;
  }
  const std::wstring folder = argv[1];
  const DWORD after_ms = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
  const DWORD hold_ms = static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10));
  bool seen = false;
  for (int waited = 0; waited < 60000; waited += 20) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + L"\\phones2*.xlsx").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      FindClose(search);
      if (!seen) {
        seen = true;
        Sleep(after_ms);
      }
      const std::wstring path = folder + L"\\" + found.cFileName;
      HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) {
        // The run may be replacing it at this very moment.
        Sleep(20);
        continue;
      }
      std::printf("held %s\n", offerscan::to_utf8(found.cFileName).c_str());
      std::fflush(stdout);
      Sleep(hold_ms);
      CloseHandle(file);
      std::printf("released\n");
      std::fflush(stdout);
      return 0;
    }
    Sleep(20);
  }
  std::fputs("no result file appeared\n", stderr);
  return 1;
}
