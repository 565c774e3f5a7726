// The end of a run whose service address leads nowhere: the run has not once
// reached the service and its first exchange got no connection at all. No
// session value pasted during a pause could help there (the address is wrong,
// or the service, its network or its certificate is not there), so the run
// ends at once with its account instead of pausing. Once the service has
// answered, a lost connection is the service going down and the pause stays.
#pragma once

#include "platform/error.h"
#include "service/query_result.h"

namespace offerscan {

// Whether a failed query got no connection: refused, no such host or no
// route, no connection within the connect time-out, or a failed TLS
// handshake (an untrusted certificate among them).
bool got_no_connection(const QueryResult& failed);

// Thrown by the pipeline for that end; the message names the address, how it
// is set and what the exchange met.
class ServiceUnreachableError : public Error {
 public:
  explicit ServiceUnreachableError(const ExchangeFailure& what_it_met);
  const ExchangeFailure& cause() const { return cause_; }

 private:
  ExchangeFailure cause_;
};

}  // namespace offerscan
