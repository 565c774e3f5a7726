#include "batch/result_workbook.h"

#include <system_error>
#include <vector>

#include "platform/error.h"
#include "platform/os/file_system.h"

namespace offerscan {
namespace {

bool something_at(const std::string& path) {
  try {
    return anything_at(path);
  } catch (const std::system_error& error) {
    throw SpreadsheetError(path + ": " + error.code().message());
  }
}

}  // namespace

Workbook init(const std::string& res_path) {
  if (!something_at(res_path)) {
    Workbook wk = Workbook::create();
    std::vector<CellValue> header;
    for (const char* text : kResultHeader) header.emplace_back(std::string(text));
    wk.active_sheet().append_row(header);
    wk.save(res_path);
  }
  return Workbook::load(res_path);
}

}  // namespace offerscan
