// Service answers for subscribers that go all the way to a row, in the
// simulator's scenario language (sim/simulator.h; FakeService answers the
// same language in process), and the row they give, so that a test states only
// what it changes. The demo keywords are used: activities beginning "5G",
// means beginning "月享".
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace offerscan::testing {

using nlohmann::ordered_json;

inline constexpr const char* kSession = "S3CR3T-session-canary";

inline ordered_json activity_record(const std::string& name) {
  return {{"mkname", name},
          {"mkcaseid", "A-" + name},
          {"cust_group_id", "G1"},
          {"channel_type", "01"},
          {"id_no", "9001"}};
}

inline ordered_json means_record(const std::string& name) {
  return {
      {"means_name", name}, {"means_id", "M-" + name}, {"mkcaseid", "A1"}, {"channel_type", "01"}};
}

inline ordered_json subscriber_record() {
  return {{"CUST_NAME", "张三"},
          {"PROD_PRC_NAME", "5G畅享套餐"},
          {"OPEN_TIME", "20190301093000"},
          {"CUR_FEE", "1234"}};
}

inline ordered_json profile_record() {
  return {{"user_status_name", "正常"},
          {"three_avg_total_fee", "5678"},
          {"city_code", "城区"},
          {"area_code", "网格一"},
          {"grid_code", "微网格甲"}};
}

// The five answers of a subscriber that gets a row: the first activity
// beginning "5G" is the second of the list, the means beginning "月享" the first.
inline ordered_json good_subscriber() {
  return {
      {"phone", {{"ok", subscriber_record()}}},
      {"activity",
       {{"ok", ordered_json::array({activity_record("4G老用户回馈"), activity_record("5G流量月包"),
                                    activity_record("5G流量季包")})}}},
      {"means",
       {{"ok", ordered_json::array({means_record("月享10GB"), means_record("月享20GB")})}}},
      {"means_detail", {{"ok", ordered_json::object()}}},
      {"details", {{"ok", ordered_json::array({profile_record()})}}}};
}

// The row that good_subscriber() gives for `phone`, as openpyxl reads it.
inline std::vector<nlohmann::json> good_row(const std::string& phone) {
  return {phone, "5G流量月包", "月享10GB", "张三", "5G畅享套餐", "20190301",
          12.34, "正常",       "5678",     "城区", "网格一",     "微网格甲"};
}

inline ordered_json scenario_of(const ordered_json& phones) {
  return {{"session", kSession}, {"phones", phones}};
}

// The endpoint a request went to, by the last part of its path: "phone",
// "activity", "means", "means_detail" or "details".
inline std::string endpoint_of(const std::string& target) {
  const std::string& t = target;
  if (t.find("sBscUsrInfoQry") != std::string::npos) return "phone";
  if (t.find("fuzzyMkcaseQry") != std::string::npos) return "activity";
  if (t.find("queryMkcaseWayDetail") != std::string::npos) return "means_detail";
  if (t.find("queryMkcaseWay") != std::string::npos) return "means";
  if (t.find("queryPersonal") != std::string::npos) return "details";
  return t;
}

// Of requests the simulator recorded (their target) or a FakeService was
// asked (their path).
template <typename Request>
std::string endpoint_of(const Request& request) {
  if constexpr (requires { request.path; }) {
    return endpoint_of(request.path);
  } else {
    return endpoint_of(request.target);
  }
}

template <typename Request>
std::vector<std::string> endpoints_of(const std::vector<Request>& requests) {
  std::vector<std::string> names;
  for (const auto& request : requests) names.push_back(endpoint_of(request));
  return names;
}

}  // namespace offerscan::testing
