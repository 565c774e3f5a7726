// What the five query operations share beyond the exchange itself
// (service_exchange.h) and the reading of JSON (service_json.h): the envelope of the POST
// endpoints, the truthiness of its "fail" member, and the errors for
// malformed records and answers. Stateless.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "service/query_result.h"
#include "service/service_error.h"
#include "service/service_exchange.h"
#include "service/service_json.h"

namespace offerscan {

bool is_truthy(const ServiceRecord& value);

// Reads the envelope: (false, resultdesc) when "fail" is truthy, else
// (true, object). Throws ServiceAnswerError naming the operation for an answer
// that is not an object, lacks "fail", or lacks the member the outcome needs.
QueryResult read_envelope(const ServiceRecord& answer, std::string_view operation);

// The whole exchange of a POST endpoint: (false, "登录状态过期") for a failed
// exchange, otherwise what read_envelope gives.
QueryResult post_query(ServiceExchange& service, std::string_view operation,
                       const std::string& path, const ServiceRecord& body, const Cookies& cookie);

// The member of a record; throws ServiceAnswerError naming the record and the
// member when it is missing or the record is not an object. `record_name`
// reads as the subject of the message: "the activity record".
const ServiceRecord& record_member(const ServiceRecord& record, const char* member,
                                   std::string_view record_name);

}  // namespace offerscan
