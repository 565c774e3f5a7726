// The means listing: the marketing means of one activity for one subscriber,
// as a list in the service's order. The caller owns the activity record; it is
// only read. Stateless; the exchange is the caller's.
#pragma once

#include <string>

#include "service/query_result.h"
#include "service/service_error.h"
#include "service/service_exchange.h"

namespace offerscan {

// As query_activity; also throws ServiceAnswerError, before anything is sent,
// for an activity record without mkcaseid, cust_group_id, channel_type or
// id_no (naming the first missing).
QueryResult query_means(ServiceExchange& service, const std::string& phone_no,
                        const ServiceRecord& activity, const Cookies& cookie);

}  // namespace offerscan
