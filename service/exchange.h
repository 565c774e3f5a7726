// The five query operations, and what they share beyond the exchange itself
// (query_result.h) and the reading of JSON (service_json.h): the envelope
// of the POST endpoints, the truthiness of its "fail" member, and the errors
// for malformed records and answers. Stateless; the exchange is the caller's.
#pragma once

#include <string>
#include <string_view>

#include "service/query_result.h"
#include "service/service_json.h"

namespace offerscan {

bool is_truthy(const ServiceRecord& value);

// Reads the envelope: (false, resultdesc) when "fail" is truthy, else
// (true, object). Throws ServiceAnswerError naming the operation for an answer
// that is not an object, lacks "fail", or lacks the member the outcome needs.
QueryResult read_envelope(const ServiceRecord& answer, std::string_view operation);

// The member of a record; throws ServiceAnswerError naming the record and the
// member when it is missing or the record is not an object. `record_name`
// reads as the subject of the message: "the activity record".
const ServiceRecord& record_member(const ServiceRecord& record, const char* member,
                                   std::string_view record_name);

// Every operation gives (false, "登录状态过期") with the cause beside it for a
// failed exchange. The POST ones (all but query_details) give (true, the
// payload) or (false, resultdesc) as read_envelope reads them.

// The subscriber query: the service's basic record of one subscriber (name,
// main plan, joining time, balance), looked up by phone number.
QueryResult query_phone(ServiceExchange& service, const std::string& phone_no,
                        const Cookies& cookie);

// The profile query: a subscriber's status, average bill and area members,
// read over GET from the personal home page. Its answer has no envelope: the
// records sit under jsondata > retVal. (true, the first record of resultlist),
// or (false, "未查询到该用户信息") for the result code "0002"; throws
// ServiceAnswerError for an answer that lacks a container, the result code or
// a non-empty resultlist. The phone number is percent-encoded in the query
// string.
QueryResult query_details(ServiceExchange& service, const std::string& phone_no,
                          const Cookies& cookie);

// The activity search: the marketing activities the service finds for one
// subscriber under a search keyword, as a list in the service's order.
QueryResult query_activity(ServiceExchange& service, const std::string& phone_no,
                           const std::string& mkname, const Cookies& cookie);

// The means listing: the marketing means of one activity for one subscriber,
// as a list in the service's order. Also throws ServiceAnswerError, before
// anything is sent, for an activity record without mkcaseid, cust_group_id,
// channel_type or id_no (naming the first missing).
QueryResult query_means(ServiceExchange& service, const std::string& phone_no,
                        const ServiceRecord& activity, const Cookies& cookie);

// The means detail query: the details of one marketing means for one
// subscriber; the pipeline only uses whether it succeeds. Also throws
// ServiceAnswerError, before anything is sent, for a means record without
// means_id, mkcaseid or channel_type (naming the first missing).
QueryResult query_means_detail(ServiceExchange& service, const std::string& phone_no,
                               const ServiceRecord& means, const Cookies& cookie);

}  // namespace offerscan
