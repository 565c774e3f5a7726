#include "batch/unwritten_book.h"

#include <array>
#include <system_error>

#include "batch/exchange_cause.h"
#include "platform/error.h"
#include "platform/os/file_system.h"
#include "platform/xlsx/cell_value.h"

namespace offerscan {
namespace {

constexpr std::size_t kOfferedNamesShown = 5;

// `none` when the service offered nothing, else `some` with the names shown.
std::string offered_text(const std::vector<std::string>& offered, const char* none,
                         const char* some) {
  if (offered.empty()) return unwritten_text(none);
  std::string names;
  for (std::size_t i = 0; i < offered.size() && i < kOfferedNamesShown; ++i) {
    if (i > 0) names += unwritten_text(tr_noop_ctx("unwritten workbook", ", "));
    names += offered[i];
  }
  // Seven names give the first five and then ", ..."; exactly five are shown without it.
  if (offered.size() > kOfferedNamesShown) {
    names = unwritten_text(tr_noop_ctx("unwritten workbook", "{0}, ..."), names);
  }
  return unwritten_text(some, names);
}

}  // namespace

std::string unwritten_path_for(const std::string& res_path) {
  constexpr std::string_view kExtension = ".xlsx";
  std::string base = res_path;
  // The match is case-sensitive: "a.XLSX" keeps its ending and gives "a.XLSX 未写入.xlsx".
  if (base.ends_with(kExtension)) base.resize(base.size() - kExtension.size());
  return base + " 未写入.xlsx";
}

UnwrittenRow unwritten_row_of(const std::string& phone, const NumberResult& result) {
  UnwrittenRow row{phone, outcome_reason_zh(result.outcome), ""};
  // The first source that applies wins, so a cause hides a service message, and either hides the
  // offered names; with none of them the detail stays empty.
  if (result.cause) {
    row.detail = describe_cause_zh(*result.cause);
  } else if (!result.service_message.empty()) {
    row.detail = result.service_message;
  } else if (result.outcome == Outcome::kNoActivityMatched) {
    row.detail = offered_text(
        result.offered, tr_noop_ctx("unwritten workbook", "the service offered no activity"),
        tr_noop_ctx("unwritten workbook", "the service offered the activities {0}"));
  } else if (result.outcome == Outcome::kNoMeansMatched) {
    row.detail = offered_text(
        result.offered, tr_noop_ctx("unwritten workbook", "the service offered no means"),
        tr_noop_ctx("unwritten workbook", "the service offered the means {0}"));
  }
  return row;
}

void UnwrittenBook::add(std::size_t count,
                        const std::function<UnwrittenRowView(std::size_t)>& row) {
  if (count == 0) return;
  if (!wk_) {
    bool exists = false;
    try {
      exists = anything_at(path_);
    } catch (const std::system_error& error) {
      throw SpreadsheetError(path_ + ": " + error.code().message());
    }
    wk_ = exists ? Workbook::load(path_)
                 : Workbook::create_with_header({{"手机号", 14}, {"原因", 30}, {"说明", 60}});
  }
  std::size_t cut = 0;
  try {
    Worksheet& ws = wk_->active_sheet();
    for (std::size_t i = 0; i < count; ++i) {
      const UnwrittenRowView view = row(i);
      std::array<std::string_view, 3> cells{view.phone, view.reason, view.detail};
      for (std::string_view& cell : cells) {
        const std::size_t length = excel_limit_length(cell);
        if (length == cell.size()) continue;
        cell = cell.substr(0, length);
        ++cut;
      }
      ws.append_texts(cells);
    }
    wk_->save(path_);
  } catch (...) {
    // The rows stay in no copy: the caller still holds them, and the next
    // add starts again from the file as it was last saved.
    wk_.reset();
    throw;
  }
  cells_cut_ += cut;
}

}  // namespace offerscan
