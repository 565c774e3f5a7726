// The workbook of numbers without a row: beside the result, named after it
// with " 未写入" before ".xlsx", one row per number that got no row (手机号,
// 原因, 说明). It is created when the first such number appears and saved
// the result's atomic way after each addition, so it survives what the
// result survives. Its texts are Chinese in every locale. Since its header
// holds no digit, the file is itself a phone list: given at the first prompt
// it re-runs exactly its numbers.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "batch/outcome.h"
#include "platform/xlsx/workbook.h"

namespace offerscan {

inline constexpr std::array<const char*, 3> kUnwrittenHeader = {"手机号", "原因", "说明"};
inline constexpr const char* kReasonNotProcessed = "未处理";
inline constexpr const char* kReasonStopped = "运行中止";
inline constexpr const char* kReasonInterrupted = "运行被中断";
// A cell of the list that does not read as a phone number; never sent.
inline constexpr const char* kReasonNotAPhoneNumber = "不是手机号";
// The run's first exchange got no connection: the address leads nowhere.
inline constexpr const char* kReasonServiceUnreachable = "服务地址无法连接";
inline constexpr const char* kReasonSessionDead = "登录状态过期（会话失效）";
// The 说明 of the numbers a run that died without its account never reached.
inline constexpr const char* kDetailDiedWithoutAccount = "运行意外中止";

// "x/phones20240506 07-08-09.xlsx" gives "x/phones20240506 07-08-09 未写入.xlsx".
std::string unwritten_path_for(const std::string& res_path);

struct UnwrittenRow {
  std::string phone;
  std::string reason;
  std::string detail;
};

// The row for a number that `result` left without a row: the reason, and
// the detail (what the service said, what the exchange met, or the first
// names the service offered).
UnwrittenRow unwritten_row_of(const std::string& phone, const NumberResult& result);

class UnwrittenBook {
 public:
  explicit UnwrittenBook(std::string path) : path_(std::move(path)) {}

  // Appends the rows and saves once. The first call creates the file with
  // its header, or loads one already at the path (a run in the same second
  // on the same list) and appends below it. Texts beyond Excel's cell limit
  // are cut. Throws SpreadsheetError naming the path and the reason.
  void add(const std::vector<UnwrittenRow>& rows);

  const std::string& path() const { return path_; }
  bool created() const { return wk_.has_value(); }
  std::size_t rows_added() const { return rows_added_; }
  std::size_t cells_cut() const { return cells_cut_; }

 private:
  std::string path_;
  std::optional<Workbook> wk_;
  std::size_t rows_added_ = 0;
  std::size_t cells_cut_ = 0;
};

}  // namespace offerscan
