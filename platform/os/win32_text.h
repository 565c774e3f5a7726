// What the Windows implementations of the platform units share: UTF-8 inside
// the tool, UTF-16 at the system call (to_utf16 and to_utf8, which the
// charset unit's code page conversions give), and the system's error texts
// (in the user's UI language) as UTF-8. Included only by *_win32.cpp files and
// the Windows build's own tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

#include "platform/text/charset.h"  // to_utf16, to_utf8

namespace offerscan {

// Errors of GetLastError(), whose message() is the system's text in UTF-8
// (std::system_category() would give it in the ANSI code page).
std::error_code windows_error(unsigned long code) noexcept;
// `what`, when given, is a text marked for the catalogue that the message
// begins with; without it the message is the system's text alone.
[[noreturn]] void throw_windows_error(unsigned long code, const char* what = nullptr);
// Throws for the calling thread's last error.
[[noreturn]] void throw_last_error(const char* what = nullptr);

// Writes all `size` bytes at `offset` of the open `file` (a HANDLE); throws
// as throw_last_error(what) when a write fails.
void write_at(void* file, const char* data, std::size_t size, std::uint64_t offset,
              const char* what = nullptr);

}  // namespace offerscan
