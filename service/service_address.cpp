#include "service/service_address.h"

#include <string_view>

#include "platform/error.h"
#include "platform/http/http_url.h"
#include "platform/lang/message.h"

namespace offerscan {
namespace {

// Takes the reason as marked by tr_noop and translates it here; never returning, it lets the cases
// below do without a break.
[[noreturn]] void reject(std::string_view reason) {
  throw ConfigError(tr("{0} cannot be used: {1}", kServiceUrlVariable, translate(reason)));
}

}  // namespace

ServiceAddress service_address_from(const char* from_environment, const char* built_in) {
  if (from_environment != nullptr && *from_environment != '\0') return {from_environment, true};
  return {built_in, false};
}

std::string service_base_url(const ServiceAddress& address) {
  std::string value = address.url;
  if (!value.empty() && value.back() == '/') value.pop_back();
  switch (http_url_problem(value)) {
    case HttpUrlProblem::kNone:
      return value;
    case HttpUrlProblem::kOutOfMemory:
      throw ConfigError(tr("{0}: out of memory", kServiceUrlVariable));
    case HttpUrlProblem::kNotHttp:
      reject(tr_noop("the scheme is not http or https"));
    case HttpUrlProblem::kNoHost:
      reject(tr_noop("it names no host"));
    case HttpUrlProblem::kNotAUrl:
      break;
  }
  reject(tr_noop("it is not a URL"));
}

}  // namespace offerscan
