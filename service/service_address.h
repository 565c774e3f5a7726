// The service address setting: scheme, host and port of the marketing
// service. app/ reads it once, at start, from the environment variable
// OFFERSCAN_SERVICE_URL or else the default fixed at build time, and hands it
// down; nothing below app/ reads the environment for it.
#pragma once

#include <string>

namespace offerscan {

inline constexpr const char* kServiceUrlVariable = "OFFERSCAN_SERVICE_URL";

struct ServiceAddress {
  std::string url;                // as set; not yet checked
  bool from_environment = false;  // set by kServiceUrlVariable, not built in
};

// The address of a run: `from_environment`, the value of kServiceUrlVariable
// (null when unset), else `built_in`. Set but empty counts as unset, as shells
// make it easy to blank a variable. Reads nothing itself.
ServiceAddress service_address_from(const char* from_environment, const char* built_in);

// The address without one trailing slash. Throws ConfigError, naming the
// variable and the reason but not the value (a URL may carry a user name and
// password), when it is not an http or https URL with a host.
std::string service_base_url(const ServiceAddress& address);

}  // namespace offerscan
