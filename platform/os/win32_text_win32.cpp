#include "platform/os/win32_text.h"

#include <windows.h>

#include <algorithm>

#include "platform/lang/message.h"

namespace offerscan {
namespace {

class WindowsCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows"; }

  std::string message(int code) const override {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) return "system error " + std::to_string(code);
    const std::wstring_view view(text, length);
    // The system's texts end with a full stop and a line break; a message
    // quoting one goes on after it (npos + 1 is 0: nothing else is left).
    std::string utf8 = to_utf8(view.substr(0, view.find_last_not_of(L"\n\r .\x3002") + 1));
    LocalFree(text);
    return utf8;
  }

  // Lets callers compare with std::errc, as they do with POSIX errors.
  std::error_condition default_error_condition(int code) const noexcept override {
    switch (static_cast<DWORD>(code)) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
      case ERROR_INVALID_NAME:
      case ERROR_BAD_NETPATH:
        return std::errc::no_such_file_or_directory;
      case ERROR_ACCESS_DENIED:
        return std::errc::permission_denied;
      case ERROR_SHARING_VIOLATION:
      case ERROR_LOCK_VIOLATION:
        return std::errc::device_or_resource_busy;
      case ERROR_DISK_FULL:
      case ERROR_HANDLE_DISK_FULL:
        return std::errc::no_space_on_device;
      case ERROR_FILE_EXISTS:
      case ERROR_ALREADY_EXISTS:
        return std::errc::file_exists;
      case ERROR_DIRECTORY:
        return std::errc::not_a_directory;
      default:
        // Other codes keep their own value and this category, so they equal no std::errc.
        return std::error_condition(code, *this);
    }
  }
};

}  // namespace

std::error_code windows_error(unsigned long code) noexcept {
  static const WindowsCategory category;
  return std::error_code(static_cast<int>(code), category);
}

void throw_windows_error(unsigned long code, const char* what) {
  // `what` reads in the user's language.
  if (what == nullptr) throw std::system_error(windows_error(code));
  throw std::system_error(windows_error(code), std::string(translate(what)));
}

void throw_last_error(const char* what) {
  throw_windows_error(GetLastError(), what);
}

void write_at(void* file, const char* data, std::size_t size, std::uint64_t offset,
              const char* what) {
  std::size_t done = 0;
  while (done < size) {
    const std::uint64_t at = offset + done;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at & 0xffffffffu);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, data + done, chunk, &written, &where)) throw_last_error(what);
    done += written;
  }
}

}  // namespace offerscan
