// The subscriber query: the service's basic record of one subscriber (name,
// main plan, joining time, balance), looked up by phone number. Stateless; the exchange is the
// caller's.
#pragma once

#include <string>

#include "service/query_result.h"
#include "service/service_error.h"
#include "service/service_exchange.h"

namespace offerscan {

// (true, the record), (false, resultdesc) or (false, "登录状态过期"); throws
// ServiceAnswerError for an answer without the envelope.
QueryResult query_phone(ServiceExchange& service, const std::string& phone_no,
                        const Cookies& cookie);

}  // namespace offerscan
