// The subscriber pipeline: one phone number from the 1.6 s pause through the
// five queries to one saved row of twelve values, or to a quiet drop-out. It
// keeps nothing between phone numbers; the driver owns the answers, the cookie
// map and the workbook and lends them for the call.
#pragma once

#include <string>

#include "batch/outcome.h"
#include "batch/run_stats.h"
#include "platform/os/clock.h"
#include "platform/os/console.h"
#include "platform/xlsx/workbook.h"
#include "service/query_result.h"

namespace offerscan {

// Where the pipeline pauses and prints; `stats`, when given, has its progress
// line cleared before the expired-session banner and counts those pauses.
struct PipelineContext {
  Clock& clock;
  Console& console;
  RunStats* stats = nullptr;
  // Whether an exchange of the run has reached the service; the pipeline sets
  // it. While it is false, a lookup that gets no connection ends the run
  // (ServiceUnreachableError) instead of pausing. Null: always pause.
  bool* service_reached = nullptr;
};

// The expired-session pause, in seconds.
inline constexpr double kExpiredSessionPauseSeconds = 10000;

// Processes `phone`. A failure that a query reports, or a typed name that
// matches nothing, ends it quietly and the result names the step, with what
// the service said or offered.
// When the subscriber query reports the expired session, the banner is
// printed, a line on standard error says what the exchange met, and the
// pause is made (on a terminal the user may paste a renewed session value,
// which replaces the one in `cookies`); then the same number is processed
// again from its first step. A second expiry there gives the number up
// (Outcome::kSessionExpiredTwice) without another pause, so no number holds
// the run.
// Throws ServiceAnswerError for an answer that lacks a member the row needs
// or holds a value of the wrong kind, SpreadsheetError when the row cannot be
// saved, InterruptedError on Ctrl+C, and whatever the queries throw.
NumberResult get_res(const std::string& phone, Cookies& cookies, const std::string& keyword,
                     const std::string& activity, const std::string& means, Workbook& wk,
                     Worksheet& ws, const std::string& res_path, const PipelineContext& context);

}  // namespace offerscan
