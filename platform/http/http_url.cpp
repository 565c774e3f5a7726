#include "platform/http/http_url.h"

#include <curl/curl.h>

#include <memory>
#include <new>

namespace offerscan {
namespace {

using Url = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// `url` taken apart; null when it cannot be.
Url parsed(const std::string& url) {
  Url parts(curl_url(), curl_url_cleanup);
  if (parts && curl_url_set(parts.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    parts.reset();
  }
  return parts;
}

// One part of a URL taken apart; empty when it has none.
std::string part_of(const Url& parts, CURLUPart which) {
  char* text = nullptr;
  std::string part;
  if (curl_url_get(parts.get(), which, &text, 0) == CURLUE_OK && text != nullptr) part = text;
  curl_free(text);
  return part;
}

}  // namespace

// Without CURLU_GUESS_SCHEME a value lacking "scheme://" is refused, not
// taken for a host name.
HttpUrlProblem http_url_problem(const std::string& url) {
  const Url parts(curl_url(), curl_url_cleanup);
  if (!parts) return HttpUrlProblem::kOutOfMemory;
  if (curl_url_set(parts.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return HttpUrlProblem::kNotAUrl;
  }
  const std::string scheme = part_of(parts, CURLUPART_SCHEME);
  if (scheme.empty()) return HttpUrlProblem::kNotAUrl;
  if (scheme != "http" && scheme != "https") return HttpUrlProblem::kNotHttp;
  return part_of(parts, CURLUPART_HOST).empty() ? HttpUrlProblem::kNoHost : HttpUrlProblem::kNone;
}

std::string url_host(const std::string& url) {
  const Url parts = parsed(url);
  return parts ? part_of(parts, CURLUPART_HOST) : "";
}

std::string shown_url(const std::string& url) {
  const Url parts = parsed(url);
  if (!parts) return "";
  curl_url_set(parts.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(parts.get(), CURLUPART_PASSWORD, nullptr, 0);
  std::string shown = part_of(parts, CURLUPART_URL);
  // The parser adds the root path; the address has none.
  if (shown.ends_with('/') && !url.ends_with('/')) shown.pop_back();
  return shown;
}

std::string percent_encoded(const std::string& text) {
  const std::unique_ptr<char, decltype(&curl_free)> out(
      curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size())), curl_free);
  if (!out) throw std::bad_alloc();
  return out.get();
}

}  // namespace offerscan
