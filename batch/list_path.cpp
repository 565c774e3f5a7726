#include "batch/list_path.h"

#include <system_error>

#include "platform/lang/message.h"
#include "platform/lists/list_kind.h"
#include "platform/os/file_system.h"

namespace offerscan {

std::string list_path_problem(const std::string& path) {
  try {
    switch (path_kind(path)) {
      case PathKind::nothing:
        return path + ": " + tr("no such file");
      case PathKind::folder:
        return path + ": " + tr("is a folder");
      case PathKind::other:
        // A pipe or a device: reading its head could wait for ever.
        return path + ": " + tr("is not a file");
      case PathKind::file:
        break;
    }
    InputFile file(path);
    std::string head(kListHeadBytes, '\0');
    std::size_t used = 0;
    while (used < head.size()) {
      const std::size_t got = file.read(head.data() + used, head.size() - used);
      if (got == 0) break;
      used += got;
    }
    head.resize(used);
    if (list_kind_of(head, used < kListHeadBytes || used == file.size()) == ListKind::kOther) {
      return path + ": " +
             tr("is {0}, not a phone list; lists are read from .xlsx, .xls and .csv files, web "
                "pages (HTML tables) and Excel 2003 XML",
                other_kind_name(head));
    }
  } catch (const std::system_error& error) {
    return path + ": " + error.code().message();
  }
  return {};
}

}  // namespace offerscan
