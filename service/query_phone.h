// The subscriber query: the service's basic record of one subscriber (name,
// main plan, joining time, balance), looked up by phone number. Stateless.
#pragma once

#include <string>

#include "service/query_result.h"

namespace offerscan {

// (true, the record), (false, resultdesc) or (false, "登录状态过期"); throws
// ServiceAnswerError for an answer without the envelope.
QueryResult query_phone(const std::string& phone_no, const Cookies& cookie);

}  // namespace offerscan
