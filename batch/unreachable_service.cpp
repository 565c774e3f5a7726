#include "batch/unreachable_service.h"

#include "batch/exchange_cause.h"
#include "platform/http/service_url.h"
#include "platform/lang/message.h"

namespace offerscan {
namespace {

std::string message_for(const ExchangeFailure& cause) {
  std::string address;
  try {
    address = shown_service_url(service_base_url());
  } catch (const Error&) {
    // A setting that cannot be used never gets this far; no address is shown.
  }
  const std::string setting =
      service_url_from_environment()
          ? tr("the address is set by the environment variable {0}", kServiceUrlVariable)
          : tr("the address was built into this program; set the environment variable {0}, or "
               "ask for a package made for your service",
               kServiceUrlVariable);
  return tr("the service at {0} cannot be reached: {1}; {2}", address, describe_cause(cause),
            setting);
}

}  // namespace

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
    : Error(message_for(what_it_met)), cause_(what_it_met) {}

}  // namespace offerscan
