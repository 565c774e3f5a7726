#include <windows.h>

#include <cstdint>
#include <string>
#include <system_error>

#include "platform/os/file_lock_record.h"

#include "platform/os/file_lock.h"
#include "platform/os/win32_text.h"

namespace offerscan {

struct FileLock::Handle {
  std::wstring path;
  HANDLE file = INVALID_HANDLE_VALUE;
  std::uint64_t sequence = 0;  // of the last record written by this holder
  bool released = false;
};

namespace {

[[noreturn]] void throw_last_error() {
  throw std::system_error(windows_error(GetLastError()));
}

// Whether `path` still names the file open as `held`: a file deleted while
// held (it may be, every opener shares deletion) is gone from the folder, or
// is going and cannot be opened.
bool still_at_path(HANDLE held, const std::wstring& path) {
  HANDLE named =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a{};
  BY_HANDLE_FILE_INFORMATION b{};
  const bool same = GetFileInformationByHandle(held, &a) && GetFileInformationByHandle(named, &b) &&
                    a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                    a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(named);
  return same;
}

void write_at(HANDLE file, const std::string& bytes, std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD wrote = 0;
  if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, &at) ||
      wrote != bytes.size()) {
    throw_last_error();
  }
}

}  // namespace

// Every opener shares the file fully. The file is not deleted on close: a
// killed run's lock file must stay, with its record, while the system drops
// its lock with the process. A finishing holder marks it for deletion while
// it still holds the lock; a file in the act of going (marked, some handle
// still open) cannot be opened and counts as locked: its holder has just
// finished.
std::unique_ptr<FileLock> FileLock::try_acquire(const std::string& path) {
  const std::wstring wide = to_utf16(path);
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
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
  handle->path = wide;
  handle->file = file;
  return std::unique_ptr<FileLock>(new FileLock(std::move(handle)));
}

FileLock::FileLock(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

// Marked for deletion while held, then unlocked and closed: the system
// removes it as the last handle goes.
FileLock::~FileLock() {
  if (handle_->released) return;
  FILE_DISPOSITION_INFO dispose{};
  dispose.DeleteFile = TRUE;
  SetFileInformationByHandle(handle_->file, FileDispositionInfo, &dispose, sizeof dispose);
  OVERLAPPED whole{};
  UnlockFileEx(handle_->file, 0, MAXDWORD, MAXDWORD, &whole);
  CloseHandle(handle_->file);
}

void FileLock::release_keeping_file() {
  if (handle_->released) return;
  handle_->released = true;
  OVERLAPPED whole{};
  UnlockFileEx(handle_->file, 0, MAXDWORD, MAXDWORD, &whole);
  CloseHandle(handle_->file);
}

void FileLock::write_record(const std::string& text) {
  if (text.size() > kMaxRecord) {
    throw std::system_error(windows_error(ERROR_INVALID_PARAMETER));
  }
  // Someone deleted the lock file while the run held it: the record must be
  // where the next run looks, so the file is made again and locked, and the
  // record starts it afresh.
  if (!still_at_path(handle_->file, handle_->path)) {
    std::unique_ptr<FileLock> again = try_acquire(to_utf8(handle_->path));
    if (!again) throw std::system_error(windows_error(ERROR_LOCK_VIOLATION));
    OVERLAPPED whole{};
    UnlockFileEx(handle_->file, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(handle_->file);
    handle_->file = again->handle_->file;
    handle_->sequence = 0;
    again->handle_->released = true;
  }
  // A new holder's first record starts the file afresh: slots left by an
  // earlier holder of the same path must not outrank it.
  // Both slots are written out whole at once, so that later records only
  // overwrite space the file already has: they still go down on a full disk.
  if (handle_->sequence == 0) {
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(handle_->file, start, nullptr, FILE_BEGIN) ||
        !SetEndOfFile(handle_->file)) {
      throw_last_error();
    }
    write_at(handle_->file, std::string(2 * lock_record::kSlotSize, '\0'), 0);
  }
  const std::uint64_t sequence = ++handle_->sequence;
  write_at(handle_->file, lock_record::slot_bytes(sequence, text),
           (sequence % 2) * lock_record::kSlotSize);
  if (!FlushFileBuffers(handle_->file)) throw_last_error();
}

std::string FileLock::read_record() const {
  std::string file(2 * lock_record::kSlotSize, '\0');
  OVERLAPPED at{};
  DWORD got = 0;
  if (!ReadFile(handle_->file, file.data(), static_cast<DWORD>(file.size()), &got, &at)) {
    const DWORD error = GetLastError();
    if (error != ERROR_HANDLE_EOF) throw std::system_error(windows_error(error));
  }
  file.resize(got);
  const auto slot = lock_record::newest(file);
  return slot ? slot->text : std::string();
}

}  // namespace offerscan
