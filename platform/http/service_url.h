// The service address setting: scheme, host and port of the marketing
// service, without a trailing slash. Taken from the environment variable
// OFFERSCAN_SERVICE_URL, else from the default fixed at build time.
#pragma once

#include <string>

namespace offerscan {

inline constexpr const char* kServiceUrlVariable = "OFFERSCAN_SERVICE_URL";

// The address used when the variable is unset or empty, fixed at build time.
std::string default_service_base_url();

// Read afresh on every call, so a changed environment takes effect at once.
// Throws ConfigError, naming the variable and the reason, when the value is
// not an http or https URL with a host.
std::string service_base_url();

// Whether the address comes from the environment variable, not the build.
bool service_url_from_environment();

// `url` as a message may show it: without a user name or password.
std::string shown_service_url(const std::string& url);

}  // namespace offerscan
