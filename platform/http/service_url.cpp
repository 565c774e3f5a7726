#include "platform/http/service_url.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/error.h"
#include "platform/lang/message.h"

#ifndef OFFERSCAN_DEFAULT_SERVICE_URL
#error "OFFERSCAN_DEFAULT_SERVICE_URL must be defined by the build"
#endif

namespace offerscan {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextDeleter {
  void operator()(char* text) const { curl_free(text); }
};

// The value is left out of the message: a URL may carry a user name and password.
[[noreturn]] void reject(std::string_view reason) {
  throw ConfigError(tr("{0} cannot be used: {1}", kServiceUrlVariable, translate(reason)));
}

void check(const std::string& value) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) throw ConfigError(tr("{0}: out of memory", kServiceUrlVariable));
  // Without CURLU_GUESS_SCHEME a value lacking "scheme://" is refused, not
  // taken for a host name.
  if (curl_url_set(url.get(), CURLUPART_URL, value.c_str(), 0) != CURLUE_OK) {
    reject(tr_noop("it is not a URL"));
  }
  char* part = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &part, 0) != CURLUE_OK) {
    reject(tr_noop("it is not a URL"));
  }
  std::unique_ptr<char, TextDeleter> scheme(part);
  std::string_view name(scheme.get());
  if (name != "http" && name != "https") reject(tr_noop("the scheme is not http or https"));
  part = nullptr;
  if (curl_url_get(url.get(), CURLUPART_HOST, &part, 0) != CURLUE_OK || part == nullptr ||
      *part == '\0') {
    curl_free(part);
    reject(tr_noop("it names no host"));
  }
  curl_free(part);
}

}  // namespace

std::string default_service_base_url() {
  return OFFERSCAN_DEFAULT_SERVICE_URL;
}

bool service_url_from_environment() {
  const char* from_environment = std::getenv(kServiceUrlVariable);
  return from_environment != nullptr && *from_environment != '\0';
}

std::string shown_service_url(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> parts(curl_url());
  if (!parts || curl_url_set(parts.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return "";
  curl_url_set(parts.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(parts.get(), CURLUPART_PASSWORD, nullptr, 0);
  char* text = nullptr;
  if (curl_url_get(parts.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return "";
  std::string shown(text);
  curl_free(text);
  // The parser adds the root path; the setting has none.
  if (shown.ends_with('/') && !url.ends_with('/')) shown.pop_back();
  return shown;
}

std::string service_base_url() {
  const char* from_environment = std::getenv(kServiceUrlVariable);
  // Set but empty counts as unset, as shells make it easy to blank a variable.
  std::string value = from_environment != nullptr && *from_environment != '\0'
                          ? from_environment
                          : OFFERSCAN_DEFAULT_SERVICE_URL;
  if (!value.empty() && value.back() == '/') value.pop_back();
  check(value);
  return value;
}

}  // namespace offerscan
