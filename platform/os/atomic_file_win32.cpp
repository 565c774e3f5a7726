#include <windows.h>

#include <string_view>

#include "platform/lang/message.h"
#include "platform/os/atomic_file.h"
#include "platform/os/interrupt.h"
#include "platform/os/win32_text.h"

namespace offerscan {

struct AtomicFile::Handle {
  HANDLE file = INVALID_HANDLE_VALUE;
  std::wstring temp_path;
};

namespace {

constexpr int kNameAttempts = 100;

// The temporary name keeps the target's name so a leftover of a crash is
// recognisable, cut (at a character boundary) so that the suffix still fits
// within the 255 UTF-16 units of a file name.
std::wstring temp_name(const std::string& target, unsigned attempt) {
  const std::size_t start = target.find_last_of("/\\") + 1;  // 0 without a separator
  std::wstring folder = to_utf16(std::string_view(target).substr(0, start));
  std::wstring name = to_utf16(std::string_view(target).substr(start));
  if (name.size() > 200) name.resize(IS_HIGH_SURROGATE(name[199]) ? 199 : 200);
  wchar_t suffix[32];
  const unsigned long long tick = GetTickCount64();
  swprintf(suffix, 32, L".tmp-%04lx%04llx%02x", GetCurrentProcessId() & 0xffffu, tick & 0xffffu,
           attempt & 0xffu);
  return folder + name + suffix;
}

// Whether an ERROR_ACCESS_DENIED from the rename means that another program
// holds the target (Wine says so for a file opened without sharing; Windows
// may too) rather than a read-only file, a folder or a folder the user may
// not change. The target is opened for nothing but a sharing check.
bool held_by_another_program(const std::wstring& target) {
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) return false;
  HANDLE probe =
      CreateFileW(target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    // Nobody holds it now: it was let go between the rename and here.
    CloseHandle(probe);
    return true;
  }
  const DWORD error = GetLastError();
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

}  // namespace

AtomicFile::AtomicFile(std::string target)
    : target_(std::move(target)), handle_(std::make_unique<Handle>()) {
  for (unsigned attempt = 0;; ++attempt) {
    std::wstring temp = temp_name(target_, attempt);
    // No sharing: nobody else writes into it before it is in place. The
    // rename needs DELETE access once the handle is closed, not before.
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      handle_->file = file;
      handle_->temp_path = std::move(temp);
      return;
    }
    const DWORD error = GetLastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) ||
        attempt + 1 == kNameAttempts) {
      throw_windows_error(error, tr_noop("cannot create a temporary file"));
    }
  }
}

AtomicFile::~AtomicFile() {
  if (handle_->file != INVALID_HANDLE_VALUE) CloseHandle(handle_->file);
  if (!committed_ && !handle_->temp_path.empty()) DeleteFileW(handle_->temp_path.c_str());
}

void AtomicFile::write_at(std::uint64_t offset, const char* data, std::size_t size) {
  offerscan::write_at(handle_->file, data, size, offset, tr_noop("cannot write"));
}

void AtomicFile::commit() {
  if (!FlushFileBuffers(handle_->file)) throw_last_error(tr_noop("cannot flush to disk"));
  const BOOL closed = CloseHandle(handle_->file);
  handle_->file = INVALID_HANDLE_VALUE;
  if (!closed) throw_last_error(tr_noop("cannot close"));
  // WRITE_THROUGH returns once the new entry is on disk: Windows has no
  // separate flush of the folder.
  test_point("save_before_rename");
  const std::wstring target = to_utf16(target_);
  for (unsigned failed_tries = 1;; ++failed_tries) {
    if (MoveFileExW(handle_->temp_path.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      committed_ = true;
      return;
    }
    const DWORD error = GetLastError();
    const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
                      (error == ERROR_ACCESS_DENIED && held_by_another_program(target));
    // The wait throws on Ctrl+C; the destructor then removes the temporary
    // file and the target keeps the previous save.
    if (!held || !wait_for_held_target(target_, failed_tries)) {
      throw_windows_error(error, tr_noop("cannot replace"));
    }
  }
}

}  // namespace offerscan
