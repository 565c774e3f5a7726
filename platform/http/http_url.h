// Checks and shows an http or https address (a base URL to which request
// paths are appended). Knows no setting: the caller names where the address
// came from in its own message.
#pragma once

#include <string>

namespace offerscan {

// What stands in the way of using an address.
enum class HttpUrlProblem {
  kNone,
  kOutOfMemory,  // the URL parser could not be started
  kNotAUrl,      // not a URL with a scheme ("scheme://"); a bare host is not guessed at
  kNotHttp,      // a scheme other than http or https
  kNoHost,       // no host name
};

HttpUrlProblem http_url_problem(const std::string& url);

// The host part of `url`; empty when it cannot be taken apart.
std::string url_host(const std::string& url);

// `url` as a message may show it: without a user name or password; empty
// when it cannot be taken apart.
std::string shown_url(const std::string& url);

// `text` for a query string: RFC 3986 unreserved characters stay, every other
// byte becomes %XX, so that no "&", "#", "?", space or "%" in it can change
// what is asked.
std::string percent_encoded(const std::string& text);

}  // namespace offerscan
