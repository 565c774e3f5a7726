// The five endpoints of the marketing service as the simulator knows them:
// the scenario key, the path, and where the phone number travels.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace offerscan::sim {

enum class Endpoint : std::size_t { phone, activity, means, means_detail, details };

inline constexpr std::size_t endpoint_count = 5;

struct EndpointInfo {
  Endpoint endpoint;
  std::string_view key;           // the scenario's name for it
  std::string_view path;          // the request path
  std::string_view phone_member;  // POST: body member holding the number; GET: query parameter
  bool post;
};

inline constexpr std::array<EndpointInfo, endpoint_count> endpoints{{
    {Endpoint::phone, "phone", "/sellstd_webapp/finedo/blocks/sBscUsrInfoQry", "serviceno", true},
    {Endpoint::activity, "activity", "/sellstd_webapp/finedo/hxx/market/fuzzyMkcaseQry", "phone_no",
     true},
    {Endpoint::means, "means", "/sellstd_webapp/finedo/hxx/market/queryMkcaseWay", "phone", true},
    {Endpoint::means_detail, "means_detail",
     "/sellstd_webapp/finedo/hxx/market/queryMkcaseWayDetail", "phone", true},
    {Endpoint::details, "details", "/sellstd_webapp/finedo/personalhomepage/queryPersonal",
     "phoneno", false},
}};

inline const EndpointInfo& info(Endpoint e) {
  return endpoints[static_cast<std::size_t>(e)];
}

}  // namespace offerscan::sim
