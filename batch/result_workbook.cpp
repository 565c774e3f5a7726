#include "batch/result_workbook.h"

#include <system_error>
#include <vector>

#include "platform/error.h"
#include "platform/os/file_system.h"

namespace offerscan {

Workbook init(const std::string& res_path) {
  bool exists = false;
  try {
    exists = anything_at(res_path);
  } catch (const std::system_error& error) {
    throw SpreadsheetError(res_path + ": " + error.code().message());
  }
  if (!exists) {
    std::vector<HeaderColumn> header;
    for (std::size_t i = 0; i < kResultHeader.size(); ++i) {
      header.push_back({kResultHeader[i], kResultColumnWidths[i]});
    }
    Workbook::create_with_header(header).save(res_path);
  }
  return Workbook::load(res_path);
}

}  // namespace offerscan
