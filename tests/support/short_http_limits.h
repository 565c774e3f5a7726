// HTTP limits shrunk for fault tests, so that a dripping or silent peer is
// given up in seconds; the cases still exercise every limit of the client.
#pragma once

#include "platform/http/http_client.h"

namespace offerscan::testing {

inline HttpLimits short_http_limits() {
  HttpLimits limits;
  limits.connect_timeout_ms = 2'000;
  limits.total_timeout_ms = 6'000;
  limits.low_speed_bytes = 10;
  limits.low_speed_seconds = 2;
  limits.max_body_bytes = 1u << 20;
  return limits;
}

}  // namespace offerscan::testing
