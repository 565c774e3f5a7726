// What a failed exchange met, told to the user: on standard error in the
// user's language, and in Chinese for the workbook of numbers without a row
// (the catalogue's wording under the context "unwritten workbook", which may
// differ from the console's).
#pragma once

#include <string>

#include "service/query_result.h"

namespace offerscan {

// "the service sent an HTML page (HTTP status 200, "用户登录") instead of an answer"
std::string describe_cause(const ExchangeFailure& cause);
// The same in Chinese whatever the locale, for text written into a workbook.
std::string describe_cause_zh(const ExchangeFailure& cause);

}  // namespace offerscan
