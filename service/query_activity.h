// The activity search: the marketing activities the service finds for one
// subscriber under a search keyword, as a list in the service's order.
// Stateless; the exchange is the caller's.
#pragma once

#include <string>

#include "service/query_result.h"
#include "service/service_error.h"
#include "service/service_exchange.h"

namespace offerscan {

// (true, the list), (false, resultdesc) or (false, "登录状态过期"); throws
// ServiceAnswerError for an answer without the envelope.
QueryResult query_activity(ServiceExchange& service, const std::string& phone_no,
                           const std::string& mkname, const Cookies& cookie);

}  // namespace offerscan
