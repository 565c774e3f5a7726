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

}  // namespace offerscan
