// The workbook of numbers without a row: beside the result, named after it
// with " 未写入" before ".xlsx", one row per number that got no row (手机号,
// 原因, 说明). It is created when the first such number appears and saved
// the result's atomic way after each addition, so it survives what the
// result survives. Its texts are Chinese in every locale: its header is the
// contract's; its reasons and details of the tool's own come from the
// catalogue under the context "unwritten workbook", where their wording may
// differ from the console's for the same English (a 说明 that is a message
// the console showed, or what the service said, is kept as it is). Since its
// header holds no digit, the file is itself a phone list: given at the first
// prompt it re-runs exactly its numbers.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/outcome.h"
#include "platform/lang/message.h"
#include "platform/xlsx/workbook.h"

namespace offerscan {

// The texts of the tool's own in the workbook of numbers without a row
// (reasons, details): Chinese in every locale, from the catalogue under the
// message context "unwritten workbook", where their wording may differ from
// the console's for the same English. Each is marked where it stands with
// tr_noop_ctx("unwritten workbook", "English"), the literal the catalogue
// tools read, and written through unwritten_text; so the catalogue is the only
// place that holds their Chinese.
inline constexpr const char* kUnwrittenContext = "unwritten workbook";

// The Chinese of such a text whatever the user's language, {0}, {1}, ...
// filled with `args`; an empty text stays empty. A text the catalogue lacks
// under the context is written in English (the catalogue check fails on it).
template <class... Args>
std::string unwritten_text(std::string_view english, const Args&... args) {
  return fill_placeholders(translate_into("zh", kUnwrittenContext, english),
                           {message_detail::as_text(args)...});
}

// Reasons (原因) and a detail (说明) that the driver, its table of ends
// (run_end.h) and the completion of a dead run give, as English keys for
// unwritten_text.
inline constexpr const char* kReasonNotProcessed =
    tr_noop_ctx("unwritten workbook", "not processed");
inline constexpr const char* kReasonStopped = tr_noop_ctx("unwritten workbook", "run stopped");
inline constexpr const char* kReasonInterrupted =
    tr_noop_ctx("unwritten workbook", "run interrupted");
// A cell of the list that does not read as a phone number; never sent.
inline constexpr const char* kReasonNotAPhoneNumber =
    tr_noop_ctx("unwritten workbook", "not a phone number");
// The run's first exchange got no connection: the address leads nowhere.
inline constexpr const char* kReasonServiceUnreachable =
    tr_noop_ctx("unwritten workbook", "the service address cannot be reached");
// The service stayed out of reach: an outage met again before a row was
// written since the last outage pause.
inline constexpr const char* kReasonServiceOutage =
    tr_noop_ctx("unwritten workbook", "service outage");
inline constexpr const char* kReasonSessionDead =
    tr_noop_ctx("unwritten workbook", "session expired, the session is dead");
// The 说明 of the numbers a run that died without its account never reached.
inline constexpr const char* kDetailDiedWithoutAccount =
    tr_noop_ctx("unwritten workbook", "the run ended unexpectedly");

// "x/phones20240506 07-08-09.xlsx" gives "x/phones20240506 07-08-09 未写入.xlsx".
std::string unwritten_path_for(const std::string& res_path);

struct UnwrittenRow {
  std::string phone;
  std::string reason;
  std::string detail;
};

// The row for a number that `result` left without a row: the reason, and
// the detail (what the exchange met, else what the service said, else for a
// name that matched nothing the first five names the service offered).
UnwrittenRow unwritten_row_of(const std::string& phone, const NumberResult& result);

// A row as a source gives it (UnwrittenBook::add): views valid until the
// source is asked for the next row.
struct UnwrittenRowView {
  std::string_view phone;
  std::string_view reason;
  std::string_view detail;
};

class UnwrittenBook {
 public:
  explicit UnwrittenBook(std::string path) : path_(std::move(path)) {}

  // Appends the `count` rows that `row(0)`, `row(1)`, ... give in turn and
  // saves once. They are never held together: the closing account of a long
  // list is a million rows, each written straight into the sheet. The first
  // call creates the file with its header, or loads one already at the path
  // (a run in the same second on the same list) and appends below it. Texts
  // beyond Excel's cell limit are cut. Throws SpreadsheetError naming the
  // path and the reason; then none of the rows is kept, in the file or in
  // memory.
  void add(std::size_t count, const std::function<UnwrittenRowView(std::size_t)>& row);

  const std::string& path() const { return path_; }
  // Texts cut to Excel's cell limit so far.
  std::size_t cells_cut() const { return cells_cut_; }

 private:
  std::string path_;
  std::optional<Workbook> wk_;
  std::size_t cells_cut_ = 0;
};

}  // namespace offerscan
