#include <windows.h>

#include <system_error>

#include "platform/os/file_lock.h"
#include "platform/os/win32_text.h"

namespace offerscan {

struct FileLock::Handle {
  HANDLE file = INVALID_HANDLE_VALUE;
};

// Every opener shares the file fully and asks for it to be deleted on close:
// the system removes it when the last handle goes, which is also when a killed
// run's process is torn down, and releases the lock with the handle. A file
// in the act of going (deleted, some handle still open) cannot be opened and
// counts as locked: its holder has just finished.
std::unique_ptr<FileLock> FileLock::try_acquire(const std::string& path) {
  const std::wstring wide = to_utf16(path);
  HANDLE file =
      CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED &&
        GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES &&
        GetLastError() == ERROR_ACCESS_DENIED) {
      return nullptr;
    }
    throw std::system_error(windows_error(error));
  }
  OVERLAPPED whole{};
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                  &whole)) {
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return nullptr;
    throw std::system_error(windows_error(error));
  }
  auto handle = std::make_unique<Handle>();
  handle->file = file;
  return std::unique_ptr<FileLock>(new FileLock(std::move(handle)));
}

FileLock::FileLock(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

// Closing removes the file (delete on close) and drops the lock.
FileLock::~FileLock() {
  OVERLAPPED whole{};
  UnlockFileEx(handle_->file, 0, MAXDWORD, MAXDWORD, &whole);
  CloseHandle(handle_->file);
}

}  // namespace offerscan
