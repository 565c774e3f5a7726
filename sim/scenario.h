// A scenario checked and prepared for serving: the accepted session, the
// expiry point and one Reply per endpoint for every listed number. Built from
// the JSON that simulator.h documents; owned by the Simulator, read-only once
// built, so server threads share it without locking.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "sim/endpoint.h"
#include "sim/reply.h"

namespace offerscan::sim {

using Replies = std::array<Reply, endpoint_count>;

class Scenario {
 public:
  // Throws std::invalid_argument naming the member (e.g. phones."138".means)
  // and what is wrong with it.
  explicit Scenario(const nlohmann::ordered_json& json);

  // No "session": any JSESSIONID value is accepted, but one must be sent.
  const std::optional<std::string>& session() const { return session_; }
  // Requests answered normally before every answer becomes the login page.
  const std::optional<std::size_t>& expire_after() const { return expire_after_; }
  // A session the user logged in to again: accepted before and after expiry.
  const std::optional<std::string>& renewed_session() const { return renewed_session_; }

  // A number neither listed nor covered by "default", or an endpoint its entry
  // leaves out, gets the service's answer for an unknown subscriber.
  const Reply& reply_for(const std::string& phone, Endpoint endpoint) const;
  // What a request that names no usable number gets.
  const Reply& unknown_reply(Endpoint endpoint) const {
    return unknown_[static_cast<std::size_t>(endpoint)];
  }

 private:
  std::optional<std::string> session_;
  std::optional<std::size_t> expire_after_;
  std::optional<std::string> renewed_session_;
  std::map<std::string, Replies> phones_;
  std::optional<Replies> fallback_;
  Replies unknown_;
};

}  // namespace offerscan::sim
