// The service simulator: answers the five endpoints of the marketing service
// as a scenario describes, over real HTTP on a loopback address, and records
// every request it receives. Used in-process by the tests and by offerscan-sim.
//
// Scenario (JSON):
//   {
//     "session": "S3CR3T",        // the JSESSIONID accepted; any other gets the login page
//     "expire_after": 12,         // optional: from request 13 on, every answer is the login page
//     "phones": {
//       "13800138000": {
//         "phone": ANSWER, "activity": ANSWER, "means": ANSWER,
//         "means_detail": ANSWER, "details": ANSWER
//       }
//     },
//     "default": { ...same five keys... }  // optional: for numbers not listed
//   }
//   A number that is neither listed nor covered by "default" gets, on every
//   endpoint, the service's failure for an unknown subscriber.
//
// ANSWER, one of:
//   {"ok": X}          success: POST endpoints send {"fail":false,"resultdesc":"",
//                      "object":X}; "details" sends {"jsondata":{"retVal":
//                      {"resultcode":"0000","resultlist":X}}} (X a list of records)
//   {"fail": "text"}   POST endpoints: {"fail":true,"resultdesc":"text"}
//   {"resultcode": C, "resultlist": L}   "details" only: that code and list
//   {"body": V}        the JSON value V sent as the body, as it stands
//   {"raw": "text"}    the text sent as the body, as it stands
//   {"fault": F}       F: "login_page" (HTML, status 200), "redirect" (302 to the
//                      login page, or to "location" when given), "empty", "reset"
//                      (connection closed without an answer), "drip" (one byte
//                      a second), "endless" (chunked body that never ends),
//                      "huge" (a body of "size" bytes, default 64 MiB)
//   Any answer may add "status": N (the HTTP status, default 200), "charset": "gbk"
//   (the body sent in GBK and declared so), "content_type": "..." and
//   "delay_ms": N (wait before answering).
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace offerscan::sim {

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query string, as sent
  std::multimap<std::string, std::string> headers;
  std::string body;
};

class Simulator {
 public:
  explicit Simulator(nlohmann::ordered_json scenario);
  // Throws std::runtime_error naming the file and the reason.
  static Simulator from_file(const std::string& path);
  Simulator(Simulator&&) noexcept;
  ~Simulator();  // stops the server

  // Starts serving on host:port (port 0 picks a free one) on a background
  // thread; returns the bound port. Throws when it cannot listen.
  int start(const std::string& host = "127.0.0.1", int port = 0);
  void stop();
  std::string base_url() const;  // "http://host:port"

  std::vector<RecordedRequest> requests() const;
  std::size_t connection_count() const;  // TCP connections accepted so far
  void clear_requests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace offerscan::sim
