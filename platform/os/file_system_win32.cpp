#include <windows.h>

#include <cerrno>
#include <system_error>

#include "platform/os/file_system.h"
#include "platform/os/win32_text.h"

namespace offerscan {

// Closed with the handle, also when the InputFile's constructor throws.
struct InputFile::Handle {
  HANDLE file = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
};

namespace {

// After a call by path failed: returns when the path names nothing, throws
// for any other reason.
void throw_unless_missing() {
  const DWORD error = GetLastError();
  if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) throw_windows_error(error);
}

}  // namespace

std::vector<std::string> files_in(const std::string& folder, const std::string& suffix) {
  std::vector<std::string> names;
  std::string pattern = folder.empty() ? std::string(".") : folder;
  if (pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(to_utf16(pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    const std::string name = to_utf8(found.cFileName);
    if (name.size() > suffix.size() && name.ends_with(suffix)) names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

// GetFileAttributesW reads a link itself rather than what it points to, so a
// dangling link counts as something in the way, as on POSIX.
bool anything_at(const std::string& path) {
  if (GetFileAttributesW(to_utf16(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  throw_unless_missing();
  return false;
}

PathKind path_kind(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA info{};
  if (!GetFileAttributesExW(to_utf16(path).c_str(), GetFileExInfoStandard, &info)) {
    throw_unless_missing();
    return PathKind::nothing;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::folder;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) return PathKind::other;
  return PathKind::file;
}

std::string absolute_path(const std::string& path) {
  const std::wstring wide = to_utf16(path);
  // Without a buffer the call returns the length including the terminating null, with one the
  // length excluding it: for C:\a that is 5, then 4. A second result of `needed` or more means the
  // path no longer fits, as when the current folder changed in between.
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  const DWORD got = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (got == 0 || got >= needed) return path;
  full.resize(got);
  return to_utf8(full);
}

void remove_file(const std::string& path) {
  if (!DeleteFileW(to_utf16(path).c_str())) throw_unless_missing();
}

// Others may read, write and even rename the file while it is read: a phone
// list open in a spreadsheet program still reads.
InputFile::InputFile(const std::string& path) : handle_(std::make_unique<Handle>()) {
  const std::wstring wide = to_utf16(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    throw std::system_error(EISDIR, std::generic_category());
  }
  handle_->file = CreateFileW(wide.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle_->file == INVALID_HANDLE_VALUE) throw_last_error();
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle_->file, &size)) throw_last_error();
  size_ = static_cast<std::uint64_t>(size.QuadPart);
}

InputFile::~InputFile() = default;

std::size_t InputFile::read(char* buffer, std::size_t size) {
  const DWORD want = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  DWORD got = 0;
  if (!ReadFile(handle_->file, buffer, want, &got, nullptr)) throw_last_error();
  return got;
}

}  // namespace offerscan
