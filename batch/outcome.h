// What became of one phone number: a row, or the step at which it dropped out
// without one, with what the service said or what the exchange met. The
// pipeline gives it; the run's statistics count it and the workbook of
// numbers without a row records it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/xlsx/cell_value.h"
#include "service/query_result.h"

namespace offerscan {

enum class Outcome {
  kRowWritten,
  kSubscriberQueryFailed,
  kActivitySearchFailed,
  kNoActivityMatched,
  kMeansListingFailed,
  kNoMeansMatched,
  kMeansDetailFailed,
  kProfileQueryFailed,
  // The expired session met while the session is in doubt: given up at once.
  kSessionExpiredNotPaused,
  // The subscriber lookup met the expired session again right after the pause.
  kSessionExpiredTwice,
};

// Counted from the last enumerator, so a new one goes before it or moves this.
inline constexpr int kOutcomeCount = static_cast<int>(Outcome::kSessionExpiredTwice) + 1;

// The reason as the summary names it, in English ("no activity matched"; "row
// written" for a row): the key of its translation.
const char* outcome_text(Outcome outcome);

// The reason as the workbook of numbers without a row records it: Chinese in
// every locale, since the file is read by the staff whatever their console.
// It is the catalogue's text under the context "unwritten workbook" ("已写入"
// for a row), which may word it otherwise than the console.
std::string outcome_reason_zh(Outcome outcome);

// How many offered names a NumberResult keeps.
inline constexpr std::size_t kOfferedNamesKept = 10;

struct NumberResult {
  Outcome outcome = Outcome::kRowWritten;
  // What the service said when it reported the failure (its resultdesc, as
  // text); empty when it said nothing or the exchange failed.
  std::string service_message;
  // What a failed exchange met, behind "登录状态过期".
  std::optional<ExchangeFailure> cause;
  // When no name matched: the first names the service offered, in its order.
  std::vector<std::string> offered;
  // The twelve values of the row, for kRowWritten: the driver's ledger
  // appends and saves it.
  std::vector<CellValue> row;
  // Texts of the row cut to Excel's cell limit.
  std::size_t cells_cut = 0;
};

}  // namespace offerscan
