// The profile query: a subscriber's status, average bill and area members,
// read over GET from the personal home page. Its answer has no envelope: the
// records sit under jsondata > retVal. Stateless; the exchange is the caller's.
#pragma once

#include <string>

#include "service/query_result.h"
#include "service/service_error.h"
#include "service/service_exchange.h"

namespace offerscan {

// (true, the first record of resultlist), (false, "未查询到该用户信息") for the
// result code "0002", or (false, "登录状态过期"); throws ServiceAnswerError for
// an answer that lacks a container, the result code or a non-empty resultlist.
// The phone number is percent-encoded in the query string.
QueryResult query_details(ServiceExchange& service, const std::string& phone_no,
                          const Cookies& cookie);

}  // namespace offerscan
