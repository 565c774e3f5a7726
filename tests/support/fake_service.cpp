#include "support/fake_service.h"

#include <cstddef>
#include <memory>
#include <utility>

#include "platform/os/interrupt.h"
#include "service/http_service.h"
#include "service/service_json.h"
#include "sim/scenario.h"

namespace offerscan::testing {
namespace {

HttpReply failed_reply(FailureKind kind, std::string detail, long status = 0) {
  HttpReply reply;
  reply.status = status;
  reply.failure = {kind, std::move(detail)};
  return reply;
}

// What the HTTP client gives for `reply` under `limits`.
HttpReply client_reply(const sim::Reply& reply, const HttpLimits& limits) {
  if (reply.delay_ms >= limits.total_timeout_ms) {
    return failed_reply(FailureKind::kTimedOut, "Operation timed out after " +
                                                    std::to_string(limits.total_timeout_ms) +
                                                    " milliseconds with 0 bytes received");
  }
  HttpReply client;
  client.status = reply.status;
  client.content_type = reply.content_type;
  switch (reply.kind) {
    case sim::ReplyKind::whole:
      client.body = reply.body;
      return client;
    case sim::ReplyKind::reset:
      return failed_reply(FailureKind::kEmptyReply, "Empty reply from server");
    case sim::ReplyKind::drip: {
      // One byte a second: under any low-speed rule of more than a byte a
      // second, and never whole past the whole-exchange time-out.
      const auto seconds = static_cast<long>(reply.size);
      if (reply.size == 0 || seconds >= limits.low_speed_seconds ||
          seconds * 1000 >= limits.total_timeout_ms) {
        return failed_reply(FailureKind::kTimedOut,
                            "Operation too slow. Less than " +
                                std::to_string(limits.low_speed_bytes) +
                                " bytes/sec transferred the last " +
                                std::to_string(limits.low_speed_seconds) + " seconds",
                            reply.status);
      }
      client.body = std::string(reply.size, ' ');
      return client;
    }
    case sim::ReplyKind::endless:
      return failed_reply(FailureKind::kTooLarge, "Failure writing output to destination",
                          reply.status);
    case sim::ReplyKind::huge: {
      if (reply.size > limits.max_body_bytes) {
        return failed_reply(FailureKind::kTooLarge, "Maximum file size exceeded", reply.status);
      }
      const sim::HugeBody huge(reply.body, reply.size);
      client.body.emplace(huge.size(), '\0');
      for (std::size_t i = 0; i < huge.size(); ++i) (*client.body)[i] = huge.at(i);
      return client;
    }
  }
  return client;
}

// The Cookie header the client sends for `cookies`; none when there are none.
std::vector<std::string> cookie_headers(const Cookies& cookies) {
  std::string header;
  for (const auto& [name, value] : cookies) {
    header += (header.empty() ? "" : "; ") + name + "=" + value;
  }
  if (cookies.empty()) return {};
  return {header};
}

}  // namespace

HttpReply json_reply(const nlohmann::ordered_json& value, long status) {
  HttpReply reply;
  reply.body = value.dump();
  reply.status = status;
  reply.content_type = "application/json;charset=UTF-8";
  return reply;
}

HttpReply refused_reply() {
  return failed_reply(FailureKind::kRefused,
                      "Failed to connect to 127.0.0.1 port 9: Connection refused");
}

FakeService::FakeService() : FakeService(nlohmann::ordered_json::object()) {}

FakeService::FakeService(Answer answer) : answer_(std::move(answer)) {}

FakeService::FakeService(const nlohmann::ordered_json& scenario, HttpLimits limits)
    : limits_(limits) {
  serve(scenario);
}

void FakeService::serve(const nlohmann::ordered_json& scenario) {
  auto answers = std::make_shared<const sim::Scenario>(scenario);
  answer_with([answers, limits = limits_,
               count = std::size_t{0}](const AskedExchange& asked) mutable {
    const sim::Request request{asked.method, asked.path, cookie_headers(asked.cookies), asked.body};
    return client_reply(answers->answer(request, ++count), limits);
  });
}

// The probe count is not reset here, unlike the recorded requests.
void FakeService::answer_with(Answer answer) {
  answer_ = std::move(answer);
  asked_.clear();
  stopped_ = false;
}

Exchanged FakeService::post(const std::string& path, const ServiceRecord& body,
                            const Cookies& cookies) {
  return exchange({"POST", path, service_json_text(body), cookies});
}

Exchanged FakeService::get(const std::string& path, const Cookies& cookies) {
  return exchange({"GET", path, "", cookies});
}

// Counted even while stopped, but not recorded as a request, so a probe doesn't bring
// "expire_after" nearer.
Probe FakeService::probe() {
  throw_if_interrupted();
  ++probes_;
  Probe probe;
  if (stopped_) probe.failure = exchanged_of(refused_reply()).failure;
  return probe;
}

Exchanged FakeService::exchange(AskedExchange asked) {
  // As the client does before anything is sent.
  throw_if_interrupted();
  // Comes before recording, so a request that throws here leaves no trace in asked_; the same
  // holds for one refused on the next line.
  check_cookies(asked.cookies);
  if (stopped_) return exchanged_of(refused_reply());
  asked_.push_back(std::move(asked));
  // `asked` has been moved from, so the answer function gets the recorded copy. As recording comes
  // first, the request stays on the list even if the answer function throws.
  return exchanged_of(answer_(asked_.back()));
}

}  // namespace offerscan::testing
