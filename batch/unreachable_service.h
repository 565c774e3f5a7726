// The end of a run whose service address leads nowhere: its first exchange
// got no connection at all. No pause could help (the address is wrong, or the
// service, its network or its certificate is not there), so the run ends at
// once. Once the service has answered, a lost connection is an outage, paused
// for (pipeline.h); one that outlasts the pause ends the run as told here.
#pragma once

#include <string>

#include "platform/error.h"
#include "service/query_result.h"
#include "service/service_address.h"

namespace offerscan {

// Whether a failed query got no connection: refused, no such host or no
// route, no connection within the connect time-out, or a failed TLS
// handshake (an untrusted certificate among them).
bool got_no_connection(const QueryResult& failed);

// Thrown by the pipeline for that end. It carries what the exchange met; the
// pipeline does not know the address, so the message the user sees is
// unreachable_service_text(), which the driver forms with the address the
// run was given. what() is describe_cause() of the cause alone.
class ServiceUnreachableError : public Error {
 public:
  explicit ServiceUnreachableError(const ExchangeFailure& what_it_met);
  const ExchangeFailure& cause() const { return cause_; }

 private:
  ExchangeFailure cause_;
};

// "the service at ADDRESS cannot be reached: CAUSE; HOW IT IS SET": the
// address without a user name or password (none at all when it cannot be
// used), then how the user changes it.
std::string unreachable_service_text(const ServiceAddress& address, const ExchangeFailure& cause);

// "the service at ADDRESS is out of reach again before any row was written
// since the last outage pause (CAUSE); the run ends": the end of a run whose
// service stayed out of reach (ServiceOutageError).
std::string outage_end_text(const ServiceAddress& address, const ExchangeFailure& cause);

}  // namespace offerscan
