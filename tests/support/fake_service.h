// A ServiceExchange for tests, in process: records every exchange it is
// asked (method, path, body and cookies) and answers from a function, or from
// a scenario in the simulator's language (sim/simulator.h) through the
// simulator's own answering (sim/scenario.h), without its HTTP server. What a
// scenario answers is turned into the reply the HTTP client would give and
// read by the program's own reading of a reply (exchanged_of), so a case sees
// what the HTTP service would give it. What only a socket can show is mapped
// to what the client reports of it under the fake's limits: a reset is the
// empty reply of a fresh connection (a number's lookup, after its pacing
// pause, always has one); a delay as long as the whole-exchange time-out is
// that time-out, a shorter one is not waited; a drip that outlasts the
// low-speed window is a time-out; a body past the cap (endless, huge) is too
// large. A stopped service refuses every exchange and every probe, as a
// server that went away does; a serving one takes every probe.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http/http_client.h"
#include "service/query_result.h"

namespace offerscan::testing {

struct AskedExchange {
  std::string method;  // "POST" or "GET"
  std::string path;    // with the query string
  std::string body;    // the JSON as sent; empty for a GET
  Cookies cookies;
};

class FakeService : public ServiceExchange {
 public:
  // The reply to one exchange, as the HTTP client would give it.
  using Answer = std::function<HttpReply(const AskedExchange&)>;

  // Answers every number as unknown until told otherwise.
  FakeService();
  explicit FakeService(Answer answer);
  // Throws std::invalid_argument naming the member, as the simulator does,
  // for a malformed scenario. `limits` are the client's that the faults are
  // read against.
  explicit FakeService(const nlohmann::ordered_json& scenario, HttpLimits limits = {});

  // Another service from now on, as a new server would be: the answers
  // replaced, the requests forgotten, the count towards "expire_after" anew,
  // and refusing no more.
  void serve(const nlohmann::ordered_json& scenario);
  void answer_with(Answer answer);

  Exchanged post(const std::string& path, const ServiceRecord& body,
                 const Cookies& cookies) override;
  Exchanged get(const std::string& path, const Cookies& cookies) override;
  // Counted; refused while stopped, a connection otherwise.
  Probe probe() override;

  // From now on every exchange is refused; nothing more is recorded.
  void stop() { stopped_ = true; }
  const std::vector<AskedExchange>& requests() const { return asked_; }
  void clear_requests() { asked_.clear(); }
  int probes() const { return probes_; }

 private:
  Exchanged exchange(AskedExchange asked);

  Answer answer_;
  HttpLimits limits_;
  bool stopped_ = false;
  int probes_ = 0;
  std::vector<AskedExchange> asked_;
};

// Replies as the client gives them, for answers made by hand.
HttpReply json_reply(const nlohmann::ordered_json& value, long status = 200);
HttpReply refused_reply();

}  // namespace offerscan::testing
