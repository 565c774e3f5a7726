// A scenario checked and prepared for serving: the accepted session, the
// expiry point and one Reply per endpoint for every listed number, and the
// choice of the Reply for one request. Built from the JSON that simulator.h
// documents; read-only once built, so server threads share it without
// locking. The simulator serves its answers over HTTP; the tests' in-process
// fake of the service (tests/support/fake_service.h) answers from it too.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/endpoint.h"
#include "sim/reply.h"

namespace offerscan::sim {

using Replies = std::array<Reply, endpoint_count>;

// One request as the service receives it.
struct Request {
  std::string method;                       // "POST", "GET", ...
  std::string target;                       // path and query string, as sent
  std::vector<std::string> cookie_headers;  // the value of each Cookie header
  std::string body;
};

class Scenario {
 public:
  // Throws std::invalid_argument naming the member (e.g. phones."138".means)
  // and what is wrong with it.
  explicit Scenario(const nlohmann::ordered_json& json);

  // The answer to `request`, the `number`th request the service received
  // (counted from 1, every request included, towards "expire_after"): the
  // login page, "Not Found", or the Reply the scenario holds for its endpoint
  // and number.
  const Reply& answer(const Request& request, std::size_t number) const;

 private:
  // A number neither listed nor covered by "default", or an endpoint its entry
  // leaves out, gets the service's answer for an unknown subscriber.
  const Reply& reply_for(const std::string& phone, Endpoint endpoint) const;

  // No session: any JSESSIONID value is accepted, but one must be sent.
  std::optional<std::string> session_;
  // Requests answered normally before every answer becomes the login page.
  std::optional<std::size_t> expire_after_;
  // A session the user logged in to again: accepted before and after expiry.
  std::optional<std::string> renewed_session_;
  std::map<std::string, Replies> phones_;
  std::optional<Replies> fallback_;
  Replies unknown_;
  Reply login_;
  Reply not_found_;
};

}  // namespace offerscan::sim
