// The simulator serves loopback only: which host names count as loopback.
#pragma once

#include <string>

namespace offerscan::sim {

// True for a literal IPv4 address in 127.0.0.0/8, "::1" and "localhost".
bool is_loopback_host(const std::string& host);

}  // namespace offerscan::sim
