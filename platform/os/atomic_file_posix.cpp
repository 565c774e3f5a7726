#include "platform/os/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/lang/message.h"
#include "platform/os/interrupt.h"

namespace offerscan {
namespace {

// `what` is the English text, marked for the catalogue by the caller; errno is
// read before anything here can change it.
[[noreturn]] void throw_errno(int err, const char* what) {
  throw std::system_error(err, std::generic_category(), std::string(translate(what)));
}

// The temporary name keeps the target's name so a leftover of a crash is
// recognisable, cut so that the suffix still fits within NAME_MAX.
std::string temp_template(const std::string& target) {
  const std::size_t name_start = target.rfind('/') + 1;  // 0 without a slash
  return target.substr(0, name_start + std::min<std::size_t>(target.size() - name_start, 200)) +
         ".tmp-XXXXXX";
}

// umask can only be read by setting it, and a file another thread created
// while it was 0 would get mode 0666; reading it once, at the first save, keeps
// that window out of every later one. Nothing in the program changes it.
mode_t default_file_mode() {
  static const mode_t mode = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

}  // namespace

struct AtomicFile::Handle {
  int fd = -1;
  std::string temp_path;
};

AtomicFile::AtomicFile(std::string target)
    : target_(std::move(target)), handle_(std::make_unique<Handle>()) {
  handle_->temp_path = temp_template(target_);
  int& fd = handle_->fd;
  fd = ::mkostemp(handle_->temp_path.data(), O_CLOEXEC);
  if (fd < 0) throw_errno(errno, tr_noop("cannot create a temporary file"));
  // mkstemp makes the file private; the result should look like any file the
  // user creates.
  if (::fchmod(fd, default_file_mode()) != 0) {
    int err = errno;
    ::close(fd);
    ::unlink(handle_->temp_path.c_str());
    throw_errno(err, tr_noop("cannot set the file mode"));
  }
}

AtomicFile::~AtomicFile() {
  if (handle_->fd >= 0) ::close(handle_->fd);
  if (!committed_ && !handle_->temp_path.empty()) ::unlink(handle_->temp_path.c_str());
}

void AtomicFile::write_at(std::uint64_t offset, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(handle_->fd, data + done, size - done, off_t(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno(errno, "cannot write");
    }
    done += std::size_t(n);
  }
}

void AtomicFile::commit() {
  int& fd = handle_->fd;
  if (::fsync(fd) != 0) throw_errno(errno, tr_noop("cannot flush to disk"));
  // close() can report a deferred write error on some file systems.
  int rc = ::close(fd);
  fd = -1;
  if (rc != 0) throw_errno(errno, tr_noop("cannot close"));
  test_point("save_before_rename");
  // POSIX renames over a file that others have open, so the held-target wait
  // never runs here.
  if (::rename(handle_->temp_path.c_str(), target_.c_str()) != 0) {
    throw_errno(errno, tr_noop("cannot replace"));
  }
  committed_ = true;
  // The new file is complete at the path from here on, but until the folder
  // is flushed a power cut may bring the old entry back, so a flush that fails
  // is a failed save. A folder that cannot be opened (write and search but no
  // read permission) or whose file system does not sync folders (EINVAL,
  // ENOTSUP) is taken as flushed: the tool could never save there otherwise.
  const std::filesystem::path folder = std::filesystem::path(target_).parent_path();
  int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  int sync_rc = ::fsync(dir);
  int sync_errno = errno;
  ::close(dir);
  if (sync_rc != 0 && sync_errno != EINVAL && sync_errno != ENOTSUP) {
    throw_errno(sync_errno,
                tr_noop("the file was replaced but its folder cannot be flushed to disk"));
  }
}

}  // namespace offerscan
