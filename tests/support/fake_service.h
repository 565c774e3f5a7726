// A ServiceExchange for tests, in process: records every exchange it is
// asked (method, path, body and cookies) and answers from a function, or from
// a scenario in the simulator's language (sim/simulator.h) for the cases the
// pipeline and the driver meet: "ok", "fail", "resultcode"/"resultlist",
// "body", "raw", "status", "delay_ms" (not waited: an answer as late as the
// client's whole-exchange time-out is that time-out, an earlier one comes at
// once), and the faults "login_page", "redirect", "empty" and "reset";
// "session", "expire_after", "renewed_session", "phones" and "default" at the
// top. Answers are made as the bytes the service would send
// and read by the program's own reading of a reply (exchanged_of), so a case
// sees what the HTTP service would give it. A stopped service refuses every
// exchange and every probe, as a server that went away does; a serving one
// takes every probe. Faults that need a connection
// (drips, time-outs, huge bodies, charsets) are the simulator's: asking for
// them here is refused when the scenario is taken.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http/http_client.h"
#include "service/service_exchange.h"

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
  // Throws std::invalid_argument for a scenario member it does not serve.
  explicit FakeService(const nlohmann::ordered_json& scenario);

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
  bool stopped_ = false;
  int probes_ = 0;
  std::vector<AskedExchange> asked_;
};

// Replies as the client gives them, for answers made by hand.
HttpReply json_reply(const nlohmann::ordered_json& value, long status = 200);
HttpReply refused_reply();

}  // namespace offerscan::testing
