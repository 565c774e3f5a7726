#include "batch/unreachable_service.h"

#include "batch/exchange_cause.h"
#include "platform/lang/message.h"

namespace offerscan {

std::string unreachable_service_text(const ServiceAddress& address, const ExchangeFailure& cause) {
  std::string shown;
  try {
    shown = shown_service_url(service_base_url(address));
  } catch (const Error&) {
    // A setting that cannot be used never gets this far; no address is shown.
  }
  const std::string setting =
      address.from_environment
          ? tr("the address is set by the environment variable {0}", kServiceUrlVariable)
          : tr("the address was built into this program; set the environment variable {0}, or "
               "ask for a package made for your service",
               kServiceUrlVariable);
  return tr("the service at {0} cannot be reached: {1}; {2}", shown, describe_cause(cause),
            setting);
}

bool got_no_connection(const QueryResult& failed) {
  if (!failed.cause) return false;
  using Kind = ExchangeFailure::Kind;
  switch (failed.cause->kind) {
    case Kind::kRefused:
    case Kind::kUnreachable:
    case Kind::kConnectTimedOut:
    case Kind::kTlsFailed:
      return true;
    default:
      return false;
  }
}

ServiceUnreachableError::ServiceUnreachableError(const ExchangeFailure& what_it_met)
    : Error(describe_cause(what_it_met)), cause_(what_it_met) {}

}  // namespace offerscan
