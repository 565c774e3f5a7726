// The means detail query: the details of one marketing means for one
// subscriber; the pipeline only uses whether it succeeds. The caller owns the
// means record; it is only read. Stateless; the exchange is the caller's.
#pragma once

#include <string>

#include "service/query_result.h"
#include "service/service_error.h"
#include "service/service_exchange.h"

namespace offerscan {

// As query_activity; also throws ServiceAnswerError, before anything is sent,
// for a means record without means_id, mkcaseid or channel_type (naming the
// first missing).
QueryResult query_means_detail(ServiceExchange& service, const std::string& phone_no,
                               const ServiceRecord& means, const Cookies& cookie);

}  // namespace offerscan
