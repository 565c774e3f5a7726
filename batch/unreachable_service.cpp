#include "batch/unreachable_service.h"

#include <algorithm>
#include <iterator>

#include "batch/exchange_cause.h"
#include "platform/lang/message.h"

namespace offerscan {

namespace {

// The address without a user name or password; empty when it cannot be used
// (such a setting never gets as far as an exchange).
std::string shown_address(const ServiceAddress& address) {
  try {
    return shown_service_url(service_base_url(address));
  } catch (const Error&) {
    return "";
  }
}

}  // namespace

std::string unreachable_service_text(const ServiceAddress& address, const ExchangeFailure& cause) {
  const std::string shown = shown_address(address);
  const std::string setting =
      address.from_environment
          ? tr("the address is set by the environment variable {0}", kServiceUrlVariable)
          : tr("the address was built into this program; set the environment variable {0}, or "
               "ask for a package made for your service",
               kServiceUrlVariable);
  return tr("the service at {0} cannot be reached: {1}; {2}", shown, describe_cause(cause),
            setting);
}

std::string outage_end_text(const ServiceAddress& address, const ExchangeFailure& cause) {
  return tr(
      "the service at {0} is out of reach again before any row was written since the last "
      "outage pause ({1}); the run ends",
      shown_address(address), describe_cause(cause));
}

bool got_no_connection(const QueryResult& failed) {
  using Kind = ExchangeFailure::Kind;
  static constexpr Kind kNoConnection[] = {Kind::kRefused,    Kind::kUnreachable,
                                           Kind::kNoSuchHost, Kind::kConnectTimedOut,
                                           Kind::kTlsFailed,  Kind::kTlsRevocation};
  return failed.cause &&
         std::ranges::find(kNoConnection, failed.cause->kind) != std::end(kNoConnection);
}

// The base is built before cause_, so its text must come from the parameter, not from the member.
ServiceUnreachableError::ServiceUnreachableError(const ExchangeFailure& what_it_met)
    : Error(describe_cause(what_it_met)), cause_(what_it_met) {}

}  // namespace offerscan
