#include "batch/result_workbook.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/error.h"

namespace offerscan {
namespace {

// symlink_status, so that a dangling link counts as something in the way
// rather than a free name to write through.
bool anything_at(const std::string& path) {
  std::error_code ec;
  auto status = std::filesystem::symlink_status(path, ec);
  if (ec && status.type() != std::filesystem::file_type::not_found) {
    throw SpreadsheetError(path + ": " + ec.message());
  }
  return status.type() != std::filesystem::file_type::not_found;
}

}  // namespace

Workbook init(const std::string& res_path) {
  if (!anything_at(res_path)) {
    Workbook wk = Workbook::create();
    std::vector<CellValue> header;
    for (const char* text : kResultHeader) header.emplace_back(std::string(text));
    wk.active_sheet().append_row(header);
    wk.save(res_path);
  }
  return Workbook::load(res_path);
}

}  // namespace offerscan
