#include <windows.h>

#include <string>
#include <system_error>

#include "platform/os/file_lock.h"
#include "platform/os/file_lock_record.h"
#include "platform/os/win32_text.h"

namespace offerscan {

struct FileLock::Handle {
  HANDLE file = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (file == INVALID_HANDLE_VALUE) return;
    OVERLAPPED whole{};
    UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(file);
  }
};

namespace lock_record {

// A file deleted while held (it may be, every opener shares deletion) is gone
// from the folder, or is going and cannot be opened.
bool still_at_path(const FileLock::Handle& held, const std::string& path) {
  HANDLE named =
      CreateFileW(to_utf16(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a{};
  BY_HANDLE_FILE_INFORMATION b{};
  const bool same = GetFileInformationByHandle(held.file, &a) &&
                    GetFileInformationByHandle(named, &b) &&
                    a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                    a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(named);
  return same;
}

void truncate(FileLock::Handle& file) {
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(file.file, start, nullptr, FILE_BEGIN) || !SetEndOfFile(file.file)) {
    throw_last_error();
  }
}

void write_at(FileLock::Handle& file, const std::string& bytes, std::uint64_t offset) {
  offerscan::write_at(file.file, bytes.data(), bytes.size(), offset);
}

void flush(FileLock::Handle& file) {
  if (!FlushFileBuffers(file.file)) throw_last_error();
}

std::string read_start(const FileLock::Handle& file, std::size_t size) {
  std::string bytes(size, '\0');
  OVERLAPPED at{};
  DWORD got = 0;
  if (!ReadFile(file.file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, &at)) {
    const DWORD error = GetLastError();
    if (error != ERROR_HANDLE_EOF) throw_windows_error(error);
  }
  bytes.resize(got);
  return bytes;
}

void throw_refused(bool busy) {
  throw_windows_error(busy ? ERROR_LOCK_VIOLATION : ERROR_INVALID_PARAMETER);
}

}  // namespace lock_record

// Every opener shares the file fully. The file is not deleted on close: a
// killed run's lock file must stay, with its record, while the system drops
// its lock with the process. A finishing holder marks it for deletion while
// it still holds the lock; a file in the act of going (marked, some handle
// still open) cannot be opened and counts as locked: its holder has just
// finished.
std::unique_ptr<FileLock> FileLock::try_acquire(const std::string& path) {
  const std::wstring wide = to_utf16(path);
  auto handle = std::make_unique<Handle>();
  handle->file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle->file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED &&
        GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES &&
        GetLastError() == ERROR_ACCESS_DENIED) {
      return nullptr;
    }
    throw_windows_error(error);
  }
  OVERLAPPED whole{};
  if (!LockFileEx(handle->file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                  MAXDWORD, &whole)) {
    const DWORD error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return nullptr;
    throw_windows_error(error);
  }
  return std::unique_ptr<FileLock>(new FileLock(path, std::move(handle)));
}

FileLock::FileLock(std::string path, std::unique_ptr<Handle> handle)
    : path_(std::move(path)), handle_(std::move(handle)) {}

// Marked for deletion while held, then unlocked and closed with the handle:
// the system removes it as the last handle goes.
FileLock::~FileLock() {
  if (!handle_) return;
  FILE_DISPOSITION_INFO dispose{};
  dispose.DeleteFile = TRUE;
  SetFileInformationByHandle(handle_->file, FileDispositionInfo, &dispose, sizeof dispose);
}

void FileLock::release_keeping_file() {
  handle_.reset();
}

}  // namespace offerscan
