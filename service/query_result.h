// What the five query operations share: the session cookie map, the records
// of the service, and the result pair that every operation returns.
#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace offerscan {

// One decoded JSON value of the service; records keep the service's member
// order and every value its JSON type (64-bit integers exactly).
using ServiceRecord = nlohmann::ordered_json;

// The session cookie map: the single entry "JSESSIONID", the value the user
// pasted. Only read, never changed; cookies set by the service are not kept.
using Cookies = std::map<std::string, std::string>;

// The message of every failed exchange and of every answer that does not decode.
inline constexpr const char* kSessionExpired = "登录状态过期";
// The profile query's message for result code "0002".
inline constexpr const char* kUserNotFound = "未查询到该用户信息";

struct QueryResult {
  bool sign = false;  // true when the operation succeeded
  ServiceRecord res;  // the payload on success, the message on failure
};

}  // namespace offerscan
