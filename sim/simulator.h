// The service simulator: answers the five endpoints of the marketing service
// as a scenario describes, over real HTTP on a loopback address, and records
// every request it receives. Used in-process by the tests and by offerscan-sim.
// The answer to each request is the scenario's (sim/scenario.h), which the
// tests' in-process fake of the service answers from too; the server adds
// what only a socket can do: the waits, the streamed bodies and the resets.
//
// Scenario (JSON):
//   {
//     "session": "S3CR3T",        // the JSESSIONID accepted; any other gets the login page
//     "expire_after": 12,         // optional: from request 13 on, every answer is the login page
//     "renewed_session": "N3W",   // optional: the value of a new login, accepted before and
//                                 // after expiry, as a session renewed in the browser is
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
//   Any answer may add "status": N (the HTTP status, default 200; 302 for a
//   redirect), "charset": "gbk" (the body converted to that charset with iconv and
//   declared as "application/json;charset=GBK"; "gb18030" for characters GBK lacks),
//   "content_type": "..." (replaces the declared type) and "delay_ms": N (wait
//   before answering).
//   "size": N sets the length of "huge" (the success answer padded inside a text
//   member to exactly N bytes) and ends "drip" after N bytes (default: never).
//   "drip" and "endless" send spaces; "empty" sends status 200 and no body.
//
// Edge behaviour:
//   - Without "session", any JSESSIONID value is accepted, but one must be sent.
//   - A request without the session cookie, after expiry, or whose POST body is
//     not a JSON object gets the login page (HTML, status 200): the service
//     answers no JSON to such requests. A redirect's default target serves it too.
//   - The number is taken from the body member serviceno (phone), phone_no
//     (activity), phone (means, means_detail) and the decoded query parameter
//     phoneno (details); a number sent as anything but text is unknown.
//   - An entry that leaves an endpoint out answers it as for an unknown number:
//     {"fail":true,"resultdesc":"未查询到用户信息"}, or resultcode "0002" with an
//     empty list for "details".
//   - Every request counts towards "expire_after", the refused ones included.
//   - A malformed scenario is refused when the Simulator is built, with a message
//     naming the member.
#pragma once

#include <cstddef>
#include <functional>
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

// Told of each request once its answer is chosen: method, target (path and
// query) and status. Called on server threads.
using RequestLogger =
    std::function<void(const std::string& method, const std::string& target, int status)>;

class Simulator {
 public:
  // Throws std::invalid_argument naming the member when the scenario is malformed.
  explicit Simulator(nlohmann::ordered_json scenario);
  // Throws std::runtime_error naming the file and the reason.
  static Simulator from_file(const std::string& path);
  Simulator(Simulator&&) noexcept;
  ~Simulator();  // stops the server

  // Starts serving on host:port (port 0 picks a free one) on a background
  // thread; returns the bound port. Throws when it cannot listen or when the
  // host is not a loopback address. A Simulator starts once.
  int start(const std::string& host = "127.0.0.1", int port = 0);
  // Ends drips, endless bodies, delays and idle keep-alive connections at once,
  // then joins the server thread. Safe to call twice.
  void stop();
  void set_request_logger(RequestLogger logger);  // before start()
  std::string base_url() const;                   // "http://host:port"

  std::vector<RecordedRequest> requests() const;
  // TCP connections accepted so far, each counted when the server hands it to
  // a worker thread, whether or not a request arrives on it.
  std::size_t connection_count() const;
  void clear_requests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace offerscan::sim
