// What the five query operations share: the session cookie map, the records
// of the service, the result pair that every operation returns, the error of
// an answer they cannot use, and the seam to the service: the one exchange,
// a POST of a JSON body or a GET, answered by one decoded JSON value or by
// what the exchange met instead. The run owns the implementation of the
// exchange (over HTTP in the program, a recording fake in the tests) and
// lends it to the pipeline.
#pragma once

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/error.h"

namespace offerscan {

// One decoded JSON value of the service; records keep the service's member
// order and every value its JSON type (64-bit integers exactly; a number a
// double cannot give back is kept as its text, service_json.h).
using ServiceRecord = nlohmann::ordered_json;

// The session cookie map: the single entry "JSESSIONID", the value the user
// pasted. Only read, never changed; cookies set by the service are not kept.
using Cookies = std::map<std::string, std::string>;

// The message of every failed exchange and of every answer that does not decode.
inline constexpr const char* kSessionExpired = "登录状态过期";
// The profile query's message for result code "0002".
inline constexpr const char* kUserNotFound = "未查询到该用户信息";

// What a failed exchange met instead of an answer of the service. The query
// operations still report every failed exchange as kSessionExpired; this
// rides beside that message so the user can be told what happened.
struct ExchangeFailure {
  // The transport's failures first, as the client names them and in its
  // order (FailureKind, http_client.h); then what a body that came whole but is no answer is:
  // one that does not decode from its declared charset, an HTML page (a login
  // or error page) instead of JSON, none at all, not one JSON value, JSON
  // nested deeper than the reader takes.
  enum class Kind {
    kRefused,
    kUnreachable,
    kNoSuchHost,
    kConnectTimedOut,
    kTimedOut,
    kTlsFailed,
    kTlsRevocation,
    kBroken,
    kEmptyReply,
    kTooLarge,
    kUndecodable,
    kHtmlPage,
    kEmptyBody,
    kNotJson,
    kTooDeep,
    kOther
  };

  Kind kind = Kind::kOther;
  long status = 0;     // HTTP status when an answer came; 0 otherwise
  std::string detail;  // the transport's words, an HTML page's title or the body's start
};

struct QueryResult {
  bool sign = false;  // true when the operation succeeded
  ServiceRecord res;  // the payload on success, the message on failure
  // Set only when the message is kSessionExpired because the exchange failed.
  std::optional<ExchangeFailure> cause = std::nullopt;
};

// The error of an answer of the service that the tool cannot use: one that
// lacks a member or has a value of the wrong kind. Failures that the service
// reports are values (QueryResult); this one unwinds to the driver, where its
// message is printed on one line and the run ends.
class ServiceAnswerError : public Error {
 public:
  using Error::Error;
};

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
  // The body goes out as service_json_text(body) (service_json.h): numbers kept
  // as the service's text stay that text.
  virtual Exchanged post(const std::string& path, const ServiceRecord& body,
                         const Cookies& cookies) = 0;
  virtual Exchanged get(const std::string& path, const Cookies& cookies) = 0;
  // A connection to the service's host and port, closed at once; nothing
  // is sent, so no query is made twice by it.
  virtual Probe probe() = 0;
};

}  // namespace offerscan
