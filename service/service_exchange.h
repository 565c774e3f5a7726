// The seam to the service: the one exchange that the five query operations
// share, a POST of a JSON body or a GET, answered by one decoded JSON value or
// by what the exchange met instead. The run owns the implementation (over HTTP
// in the program, a recording fake in the tests) and lends it to the pipeline.
#pragma once

#include <optional>
#include <string>

#include "service/query_result.h"

namespace offerscan {

// One exchange: its body decoded and parsed as one JSON value; or, when
// anything in it failed, what it met instead.
struct Exchanged {
  std::optional<ServiceRecord> answer;
  ExchangeFailure failure;  // meaningful only without an answer
  // The failed exchange as the operations report it: (false, kSessionExpired)
  // with the cause beside it.
  QueryResult expired() const { return {false, kSessionExpired, failure}; }
};

// What a bare connection to the service met: whether the service can be
// reached again during an outage, without asking it anything.
struct Probe {
  std::optional<ExchangeFailure> failure;  // nullopt: a connection was made
  double seconds = 0;                      // how long the try took
};

// `path` is the endpoint's path from the service's root, with its query
// string ("/sellstd_webapp/..."). A failed exchange is an answer, not an
// exception: the calls throw only ConfigError (an address or a session value
// that cannot be used), InterruptedError (Ctrl+C, also while waiting), and
// Error when the HTTP client cannot be started.
class ServiceExchange {
 public:
  virtual ~ServiceExchange() = default;
  // The body goes out as service_json_text(body) (exchange.h): numbers kept
  // as the service's text stay that text.
  virtual Exchanged post(const std::string& path, const ServiceRecord& body,
                         const Cookies& cookies) = 0;
  virtual Exchanged get(const std::string& path, const Cookies& cookies) = 0;
  // A connection to the service's host and port, closed at once; nothing
  // is sent, so no query is made twice by it.
  virtual Probe probe() = 0;
};

}  // namespace offerscan
