// The exchange shared by the five query operations: the endpoint address, the
// guarded HTTP exchange and its decoding, the envelope of the POST endpoints,
// the truthiness of its "fail" member, and the errors for malformed records
// and answers. Stateless; the HTTP connection belongs to shared_http_client().
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "service/query_result.h"

namespace offerscan {

// service_base_url() followed by the path; throws ConfigError for a bad setting.
std::string api_url(std::string_view path);

// The guarded step: one exchange, its body decoded and parsed as one JSON
// value; or, when anything in it failed, what it met instead. Throws only
// ConfigError (a session value that cannot be sent) and InterruptedError.
struct Exchanged {
  std::optional<ServiceRecord> answer;
  ExchangeFailure failure;  // meaningful only without an answer
  // The failed exchange as the operations report it: (false, kSessionExpired)
  // with the cause beside it.
  QueryResult expired() const { return {false, kSessionExpired, failure}; }
};
Exchanged post_exchange(const std::string& url, const ServiceRecord& body, const Cookies& cookie);
Exchanged get_exchange(const std::string& url, const Cookies& cookie);

// One JSON value of the text; nullopt for an empty text, anything that is not
// exactly one JSON value, or nesting deeper than any answer of the service
// (copying such a value would exhaust the stack).
std::optional<ServiceRecord> parse_answer(const std::string& text);

bool is_truthy(const ServiceRecord& value);

// Reads the envelope: (false, resultdesc) when "fail" is truthy, else
// (true, object). Throws ServiceAnswerError naming the operation for an answer
// that is not an object, lacks "fail", or lacks the member the outcome needs.
QueryResult read_envelope(const ServiceRecord& answer, std::string_view operation);

// The whole exchange of a POST endpoint: (false, "登录状态过期") for a failed
// exchange, otherwise what read_envelope gives.
QueryResult post_query(std::string_view operation, std::string_view path, const ServiceRecord& body,
                       const Cookies& cookie);

// The member of a record; throws ServiceAnswerError naming the record and the
// member when it is missing or the record is not an object. `record_name`
// reads as the subject of the message: "the activity record".
const ServiceRecord& record_member(const ServiceRecord& record, const char* member,
                                   std::string_view record_name);

}  // namespace offerscan
