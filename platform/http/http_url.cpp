/*
 * Takes an address apart with libcurl's URL parser, either to find the first thing that rules it
 * out or to give it back fit for a message. Each call parses into a handle of its own, so the two
 * functions share no state and need no order. No connection is made.
 */
#include "platform/http/http_url.h"

#include <curl/curl.h>

#include <memory>
#include <string_view>

namespace offerscan {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextDeleter {
  void operator()(char* text) const { curl_free(text); }
};

}  // namespace

HttpUrlProblem http_url_problem(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> parts(curl_url());
  if (!parts) return HttpUrlProblem::kOutOfMemory;
  // Without CURLU_GUESS_SCHEME a value lacking "scheme://" is refused, not
  // taken for a host name.
  if (curl_url_set(parts.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return HttpUrlProblem::kNotAUrl;
  }
  char* part = nullptr;
  if (curl_url_get(parts.get(), CURLUPART_SCHEME, &part, 0) != CURLUE_OK) {
    return HttpUrlProblem::kNotAUrl;
  }
  std::unique_ptr<char, TextDeleter> scheme(part);
  const std::string_view name(scheme.get());
  if (name != "http" && name != "https") return HttpUrlProblem::kNotHttp;
  // The old pointer still belongs to `scheme`; cleared, so that a get that stores nothing leaves
  // curl_free() a null and not that text again.
  part = nullptr;
  const bool has_host = curl_url_get(parts.get(), CURLUPART_HOST, &part, 0) == CURLUE_OK &&
                        part != nullptr && *part != '\0';
  curl_free(part);
  return has_host ? HttpUrlProblem::kNone : HttpUrlProblem::kNoHost;
}

std::string shown_url(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> parts(curl_url());
  if (!parts || curl_url_set(parts.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return "";
  curl_url_set(parts.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(parts.get(), CURLUPART_PASSWORD, nullptr, 0);
  char* text = nullptr;
  if (curl_url_get(parts.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return "";
  std::string shown(text);
  curl_free(text);
  // The parser adds the root path; the address has none.
  if (shown.ends_with('/') && !url.ends_with('/')) shown.pop_back();
  return shown;
}

}  // namespace offerscan
