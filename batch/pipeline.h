// The subscriber pipeline: one phone number from the 1.6 s pause through the
// five queries to one row of twelve values, or to a quiet drop-out. It never
// saves: it says what became of the number, and the driver's ledger writes it
// down. What lasts from number to number (the answers, the cookies, the
// SessionWatch) is the driver's, lent for the call.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "batch/outcome.h"
#include "batch/run_stats.h"
#include "platform/error.h"
#include "platform/os/console.h"
#include "platform/os/interrupt.h"
#include "platform/xlsx/cell_value.h"
#include "service/query_result.h"

namespace offerscan {

// What the run knows of its session and its service from one number to the
// next. A retry after a pause in which a renewed session value was pasted
// that meets the expiry again gets the banner and the pause again: someone is
// at the desk. Without a renewed value the number is given up
// (kSessionExpiredTwice) and the session is in doubt: while it is, a number
// that meets the expiry is given up at once (kSessionExpiredNotPaused), and
// the kNumbersToDeadSession-th in a row throws SessionDeadError. A number
// that goes through clears the doubt. An outage met again before a row was
// written since the last outage pause throws ServiceOutageError.
struct SessionWatch {
  // While the session is in doubt: the numbers given up since.
  std::optional<int> expired_in_doubt{};
  int lookup_timeouts = 0;
  bool outage_without_row = false;
  // While no exchange of the run has reached the service, a lookup that gets
  // no connection ends the run (ServiceUnreachableError) instead of pausing;
  // the first exchange that reaches it clears this.
  bool unreached = false;
};

inline constexpr int kNumbersToDeadSession = 3;
inline constexpr int kTimeoutsToOutage = 3;

// Where the pipeline pauses, prints and asks the service. `stats`, when
// given, has its progress line cleared before a banner and counts the pauses;
// `session`, when given, carries SessionWatch across calls (without it each
// call starts afresh).
struct PipelineContext {
  Clock& clock;
  Console& console;
  ServiceExchange& service;
  RunStats* stats = nullptr;
  SessionWatch* session = nullptr;
};

// The run ends at this number. `result` is what the number met, as the
// workbook of numbers without a row records it.
class StoppedAtNumber : public Error {
 public:
  StoppedAtNumber(const std::string& message, NumberResult met)
      : Error(message), result(std::move(met)) {}
  NumberResult result;
};

// The session is taken as dead.
class SessionDeadError : public StoppedAtNumber {
  using StoppedAtNumber::StoppedAtNumber;
};

// The expired-session pause.
inline constexpr std::chrono::seconds kExpiredSessionPause{10000};
// The outage pause: as long at most, with a bare connection to the service
// tried every kProbeSeconds; the first that gets through ends it.
inline constexpr std::chrono::seconds kOutagePause = kExpiredSessionPause;
inline constexpr double kProbeSeconds = 60;

// The service stayed out of reach: an outage met again before any row was
// written since the last outage pause. The result's cause is what the
// lookup met.
class ServiceOutageError : public StoppedAtNumber {
  using StoppedAtNumber::StoppedAtNumber;
};

// The end of a run whose service address leads nowhere: its first exchange
// got no connection at all (refused, no such host or no route, no connection
// within the connect time-out, or a failed TLS handshake, an untrusted
// certificate among them). No pause could help (the address is wrong, or the
// service, its network or its certificate is not there), so the run ends at
// once. `cause` is what the exchange met; the pipeline does not know the
// address, so the driver forms the message the user sees. what() is
// describe_cause() of the cause alone.
class ServiceUnreachableError : public Error {
 public:
  explicit ServiceUnreachableError(const ExchangeFailure& met);
  ExchangeFailure cause;
};

// Processes `phone`: the pacing pause, then the subscriber lookup, the
// activity search, the means listing, the means detail query and the profile
// query. A failure a query reports, a failed exchange (it costs that number
// alone) or a typed name that matches nothing ends it quietly: the result
// names the step and what the service said or offered.
// An outage at the lookup (no connection, or the kTimeoutsToOutage-th lookup
// in a row without an answer in time) makes the outage pause; an expired
// session (a login page, a redirect, the service's own expiry answer, at any
// query) prints the banner and makes the expired-session pause. Either way
// the same number is then processed again from its pacing pause; how often
// that may happen is told above SessionWatch. The session value is blanked
// out of what the result records (redact()).
// Throws SessionDeadError, ServiceOutageError, ServiceUnreachableError (see
// PipelineContext), ServiceAnswerError for an answer that lacks a member the
// row needs, InterruptedError on Ctrl+C, and what the queries throw.
NumberResult get_res(const std::string& phone, Cookies& cookies, const std::string& keyword,
                     const std::string& activity, const std::string& means,
                     const PipelineContext& context);

// Reading the members of the service's records that go into a result row, and
// turning each into the cell it becomes. Every failure is a
// ServiceAnswerError that names the member and the record it was read from.
// The member as delivered: text stays text, a whole number becomes int64 (one
// beyond its range a double), another number a double (one beyond a double's
// range its text), true/false a boolean, null an empty cell. An array or an
// object cannot fill one cell: error.
CellValue cell_of(const ServiceRecord& record, const char* key, const char* record_name);

// OPEN_TIME without its last six characters (code points, not bytes); six or
// fewer give empty text. Anything but text is an error.
std::string open_time_cell(const ServiceRecord& record, const char* record_name);

// CUR_FEE, sent in hundredths as a number or as text holding a finite decimal
// number (blanks around it allowed), divided by 100. Anything else, an
// infinite or NaN value included, is an error.
double balance_cell(const ServiceRecord& record, const char* record_name);

}  // namespace offerscan
