// Every way a run can end, and what it leaves behind: what standard output
// shows last, what the workbook of numbers without a row records for the
// number the run stopped at and for every number after it, and the exit
// status. The driver takes its words from here, so a new way to end is one
// more row, told the same way in the README and the user guide.
#pragma once

#include "batch/unwritten_book.h"

namespace offerscan {

enum class RunEnd {
  kFinished,
  // An error: a service answer the row cannot use, a file that cannot be
  // saved, an unreadable list.
  kFailed,
  // Ctrl+C, a hang-up or termination signal, a closed console window.
  kInterrupted,
  // Standard output or error can no longer be written.
  kConsoleGone,
  // The session stayed expired after a pause that renewed nothing.
  kSessionDead,
  // The first exchange of the run got no connection at all (refused, no such
  // host, no route, a connect time-out, a failed TLS handshake): the address
  // leads nowhere, and no pause can help.
  kServiceUnreachable,
  // The service was out of reach at a lookup (no connection, or three
  // time-outs in a row), was paused for, and was out of reach again before
  // any row was written since.
  kServiceOutage,
  // A run that died without its account (killed, power cut), completed by
  // the next run started in the folder of its list.
  kCompletedLater,
};

struct RunEndRow {
  RunEnd end;
  // What standard output shows last, as the README tells it.
  const char* standard_output;
  // The texts below are English keys of the workbook's texts, written in
  // Chinese through unwritten_text (unwritten_book.h).
  // 原因 of the number the run stopped at; null when no number is singled
  // out. Its 说明 is `stopped_detail`, or where that is null what the driver
  // is given: the failure's message as standard output showed it (kFailed),
  // what the exchange met or the service said (kSessionDead), what the
  // connection met (kServiceUnreachable, kServiceOutage).
  const char* stopped_reason;
  const char* stopped_detail;
  // 原因 and 说明 of every number after it (null: no such rows); the
  // completion of a dead run adds when it last saved to its 说明.
  const char* rest_reason;
  const char* rest_detail;
  // What main returns: 1 (exit status 0) or -1 (exit status 1).
  int main_result;
};

inline constexpr RunEndRow kRunEnds[] = {
    {RunEnd::kFinished, "the finish line", nullptr, nullptr, nullptr, nullptr, 1},
    {RunEnd::kFailed, "a line naming the number and its row in the list, then the message",
     kReasonStopped, nullptr, kReasonNotProcessed, "", -1},
    {RunEnd::kInterrupted, "an empty line", kReasonInterrupted,
     tr_noop_ctx("unwritten workbook", "Ctrl+C or a termination signal"), kReasonNotProcessed, "",
     -1},
    {RunEnd::kConsoleGone, "nothing more (it cannot be written)", kReasonInterrupted,
     tr_noop_ctx("unwritten workbook", "the console was closed, so output cannot be written"),
     kReasonNotProcessed, "", -1},
    {RunEnd::kSessionDead, "a line naming the number and its row in the list, then 登录状态过期",
     kReasonSessionDead, nullptr, kReasonNotProcessed, "", -1},
    {RunEnd::kServiceUnreachable,
     "a line naming the number and its row in the list, then the address and how it is set",
     kReasonServiceUnreachable, nullptr, kReasonNotProcessed, "", -1},
    {RunEnd::kServiceOutage,
     "a line naming the number and its row in the list, then the outage, the address and what "
     "the lookup met",
     kReasonServiceOutage, nullptr, kReasonNotProcessed, "", -1},
    {RunEnd::kCompletedLater, "nothing (the run was killed)", nullptr, nullptr, kReasonNotProcessed,
     kDetailDiedWithoutAccount, -1},
};

inline const RunEndRow& run_end(RunEnd end) {
  for (const RunEndRow& row : kRunEnds) {
    if (row.end == end) return row;
  }
  return kRunEnds[0];
}

}  // namespace offerscan
