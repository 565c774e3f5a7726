// The means detail query: the details of one marketing means for one
// subscriber; the pipeline only uses whether it succeeds. The caller owns the
// means record; it is only read. Stateless.
#pragma once

#include <string>

#include "service/query_result.h"

namespace offerscan {

// As query_activity; also throws ServiceAnswerError, before anything is sent,
// for a means record without means_id, mkcaseid or channel_type (naming the
// first missing).
QueryResult query_means_detail(const std::string& phone_no, const ServiceRecord& means,
                               const Cookies& cookie);

}  // namespace offerscan
