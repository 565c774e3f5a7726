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
};

// Processes `phone`. A failure that a query reports, or a typed name that
// matches nothing, ends it quietly and the returned Outcome names the step.
// When the subscriber query reports the expired session, the banner is
// printed, the 10000 s pause is made and the same phone number is processed
// again from its first step, so the subscriber is not lost.
// Throws ServiceAnswerError for an answer that lacks a member the row needs
// or holds a value of the wrong kind, SpreadsheetError when the row cannot be
// saved, InterruptedError on Ctrl+C, and whatever the queries throw.
Outcome get_res(const std::string& phone, const Cookies& cookies, const std::string& keyword,
                const std::string& activity, const std::string& means, Workbook& wk, Worksheet& ws,
                const std::string& res_path, const PipelineContext& context);

}  // namespace offerscan
