// What the five query operations share: the session cookie map, the records
// of the service, and the result pair that every operation returns.
#pragma once

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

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

}  // namespace offerscan
