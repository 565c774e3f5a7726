// The subscriber pipeline: one phone number from the 1.6 s pause through the
// five queries to one row of twelve values, or to a quiet drop-out. It keeps
// nothing between phone numbers and never saves: it says what became of the
// number, and the driver's ledger writes that down. The driver owns the
// answers and the cookie map and lends them for the call.
#pragma once

#include <string>

#include "batch/outcome.h"
#include "batch/run_stats.h"
#include "platform/error.h"
#include "platform/os/clock.h"
#include "platform/os/console.h"
#include "service/query_result.h"
#include "service/service_error.h"
#include "service/service_exchange.h"

namespace offerscan {

// What the run knows of its session and its service from one number to the
// next. After a pause in which no renewed session value came, a retry that
// meets the expiry again puts the session in doubt: the numbers that follow
// are tried without pauses, and when kNumbersToDeadSession of them in a row
// meet the expiry too, the session is dead. A number that goes through
// clears it.
// The service: kTimeoutsToOutage lookups in a row that got no answer in time
// are an outage; and an outage met again before a row was written since the
// last one ends the run.
struct SessionWatch {
  bool in_doubt = false;
  int expired_in_doubt = 0;
  int lookup_timeouts = 0;
  bool outage_without_row = false;
};

inline constexpr int kNumbersToDeadSession = 3;
inline constexpr int kTimeoutsToOutage = 3;

// Where the pipeline pauses, prints and asks the service; `stats`, when given, has its progress
// line cleared before the expired-session banner and counts those pauses.
// `session`, when given, carries the doubt about the session across calls;
// without it each call starts with a session in good standing.
struct PipelineContext {
  Clock& clock;
  Console& console;
  ServiceExchange& service;
  RunStats* stats = nullptr;
  SessionWatch* session = nullptr;
  // Whether an exchange of the run has reached the service; the pipeline sets
  // it. While it is false, a lookup that gets no connection ends the run
  // (ServiceUnreachableError) instead of pausing. Null: always pause.
  bool* service_reached = nullptr;
};

// The session is taken as dead: the run ends at this number. `result` is what
// the number met, as the workbook of numbers without a row records it.
class SessionDeadError : public Error {
 public:
  SessionDeadError(const std::string& message, NumberResult met)
      : Error(message), result(std::move(met)) {}
  NumberResult result;
};

// The expired-session pause, in seconds.
inline constexpr double kExpiredSessionPauseSeconds = 10000;
// The outage pause: as long at most, with a bare connection to the service
// tried every kProbeSeconds; the first that gets through ends it.
inline constexpr double kOutagePauseSeconds = kExpiredSessionPauseSeconds;
inline constexpr double kProbeSeconds = 60;

// The service stayed out of reach: an outage met again before any row was
// written since the last outage pause. `cause` is what the lookup met;
// `result` is the stopped number as the workbook of numbers without a row
// records it.
class ServiceOutageError : public Error {
 public:
  ServiceOutageError(const std::string& message, ExchangeFailure met, NumberResult number)
      : Error(message), cause(std::move(met)), result(std::move(number)) {}
  ExchangeFailure cause;
  NumberResult result;
};

// Processes `phone` through context.service: the pacing pause, then the
// subscriber lookup, the activity search, the means listing, the means detail
// query and the profile query. A failure that a query reports, or a typed
// name that matches nothing, ends it quietly and the result names the step,
// with what the service said or offered. A failed exchange (a reset, an
// empty reply, a 5xx page, a body that is not JSON or nests too deep, one
// time-out) costs that number alone, at the lookup as at any later query.
// When the lookup gets no connection (refused, no route, a name that does not
// resolve, a connect time-out, a failed TLS handshake), or it is the
// kTimeoutsToOutage-th lookup in a row without an answer in time, the service
// is out of reach: a line on standard error names the outage (no banner),
// the outage pause is made (a countdown; a bare connection tried each
// minute, the first that gets through ends it) and the same number is
// processed again from its pacing pause. An outage met again before a row
// was written since the last outage pause throws ServiceOutageError.
// When the lookup or a later query meets a login page, a redirect or the
// service's own expired answer, the banner is printed, a line on standard
// error says what the exchange met, and the pause is made (on a terminal the
// user may paste a renewed session value, which replaces the one in
// `cookies`); then the same number is processed again from its pacing pause
// and subscriber lookup. When a renewed value was pasted and the retry meets
// the expiry again, the banner and the pause come again: someone is at the
// desk. Without one, the retry's expiry gives the number up
// (Outcome::kSessionExpiredTwice) without another pause, with a line on
// standard error, and puts the session in doubt: while in doubt a number that
// meets the expiry is given up at once (Outcome::kSessionExpiredNotPaused),
// and the kNumbersToDeadSession-th in a row throws SessionDeadError. So a
// dead session with nobody present costs one pause and ends the run.
// While context.service_reached is false, a subscriber lookup that got no
// connection throws ServiceUnreachableError instead of pausing.
// The session value is blanked out of what the result records of the
// service's words (redact()).
// Throws ServiceAnswerError for an answer that lacks a member the row needs
// or holds a value of the wrong kind, InterruptedError on Ctrl+C, SessionDeadError,
// ServiceUnreachableError, ServiceOutageError, and whatever the queries throw (ConfigError for an
// address that cannot be used).
NumberResult get_res(const std::string& phone, Cookies& cookies, const std::string& keyword,
                     const std::string& activity, const std::string& means,
                     const PipelineContext& context);

}  // namespace offerscan
