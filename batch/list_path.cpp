#include "batch/list_path.h"

#include <system_error>

#include "platform/lang/message.h"
#include "platform/lists/cell_collector.h"
#include "platform/lists/list_kind.h"
#include "platform/os/file_system.h"

namespace offerscan {

std::string list_path_problem(const std::string& path) {
  try {
    switch (path_kind(path)) {
      case PathKind::nothing:
        return ListError(path, tr("no such file")).what();
      case PathKind::folder:
        return ListError(path, tr("is a folder")).what();
      case PathKind::other:
        // A pipe or a device: reading its head could wait for ever.
        return ListError(path, tr("is not a file")).what();
      case PathKind::file:
        break;
    }
    const ListHead head = list_head_of_file(path);
    if (head.kind == ListKind::kOther) {
      return ListError(path, not_a_list_reason(other_kind_name(head.bytes))).what();
    }
  } catch (const ListError& error) {
    return error.what();
  } catch (const std::system_error& error) {
    return ListError(path, system_reason(error)).what();
  }
  return {};
}

std::string lock_file_problem(const std::string& lock_path, const std::error_code& error) {
  if (error == std::errc::permission_denied || error == std::errc::read_only_file_system ||
      error == std::errc::operation_not_permitted) {
    const std::size_t slash = lock_path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "." : lock_path.substr(0, slash + 1);
    return tr(
        "{0}: the folder cannot be written; copy the list to a folder you can write, such "
        "as the Desktop, and run it from there",
        folder);
  }
  return tr("{0}: cannot create the lock file: {1}", lock_path, error.message());
}

}  // namespace offerscan
