/*
 * Stands in for the remote service within the test process, answering from a function or from a
 * JSON scenario. Both post and get go through exchange, which checks for an interrupt and the
 * cookies, refuses if the service is stopped, and otherwise records the request and asks the
 * current answer function. For a scenario that function is a ScenarioAnswers, which finds the
 * endpoint, checks the session, looks up the number and builds the reply. Setting a new answer
 * function also clears the recorded requests and the stopped state.
 */
#include "support/fake_service.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/os/interrupt.h"
#include "service/http_service.h"
#include "service/service_json.h"

namespace offerscan::testing {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kJson = "application/json;charset=UTF-8";
constexpr const char* kHtml = "text/html;charset=UTF-8";

// The page a browser gets for a missing or expired session.
const char* login_page() {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"UTF-8\"><title>用户登录</title></head>\n"
         "<body><form method=\"post\" action=\"/sellstd_webapp/login.jsp\">"
         "<input name=\"username\"><input name=\"password\" type=\"password\">"
         "<button type=\"submit\">登录</button></form></body></html>\n";
}

HttpReply text_reply(std::string body, const char* content_type, long status) {
  HttpReply reply;
  reply.body = std::move(body);
  reply.status = status;
  reply.content_type = content_type;
  return reply;
}

// The default status is 200, so a caller can't tell a lost session from an answer by status alone.
HttpReply login_reply(long status = 200) {
  return text_reply(login_page(), kHtml, status);
}

struct Endpoint {
  const char* key;
  const char* path;
  const char* phone_member;  // POST: the body member; GET: the query parameter
  bool post;
};

// `key` is the name a scenario uses for the endpoint under "phones" and "default". The last row is
// the one that takes its number from the query string.
constexpr Endpoint kEndpoints[] = {
    {"phone", "/sellstd_webapp/finedo/blocks/sBscUsrInfoQry", "serviceno", true},
    {"activity", "/sellstd_webapp/finedo/hxx/market/fuzzyMkcaseQry", "phone_no", true},
    {"means", "/sellstd_webapp/finedo/hxx/market/queryMkcaseWay", "phone", true},
    {"means_detail", "/sellstd_webapp/finedo/hxx/market/queryMkcaseWayDetail", "phone", true},
    {"details", "/sellstd_webapp/finedo/personalhomepage/queryPersonal", "phoneno", false},
};

Json details_answer(const Json& code, const Json& list) {
  return Json{{"jsondata", {{"retVal", {{"resultcode", code}, {"resultlist", list}}}}}};
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Decoded characters are not looked at again, so "%2B" gives a plus sign while a bare plus gives a
// space. A percent sign without two hex digits after it is kept as it stands.
std::string percent_decoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i] == '+' ? ' ' : text[i];
    }
  }
  return out;
}

// The number a request names, as the simulator reads it; nullopt when it
// names none usable. `body_is_object` is false for a POST body that is not.
std::optional<std::string> phone_of(const AskedExchange& asked, const Endpoint& endpoint,
                                    bool& body_is_object) {
  if (endpoint.post) {
    // With exceptions off, malformed text parses to a discarded value, which is no object, so it
    // takes the same path as a JSON array or string.
    const Json body = Json::parse(asked.body, nullptr, false);
    body_is_object = body.is_object();
    if (!body_is_object) return std::nullopt;
    const auto found = body.find(endpoint.phone_member);
    // A number sent as a JSON number instead of a string counts as none given.
    if (found == body.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  }
  const std::size_t query = asked.path.find('?');
  if (query == std::string::npos) return std::nullopt;
  // The equals sign is part of the comparison, so a longer parameter name that begins the same way
  // doesn't match.
  const std::string name = std::string(endpoint.phone_member) + "=";
  std::size_t at = query + 1;
  while (at < asked.path.size()) {
    // The last parameter has no '&' after it; find then returns npos and the minimum is the end of
    // the path. "phoneno=" with nothing after it gives an empty string, not nullopt.
    const std::size_t end = std::min(asked.path.find('&', at), asked.path.size());
    if (asked.path.compare(at, name.size(), name) == 0) {
      return percent_decoded(asked.path.substr(at + name.size(), end - at - name.size()));
    }
    at = end + 1;
  }
  return std::nullopt;
}

// Run on each answer when the scenario is loaded, so an unsupported key or fault stops the test
// there, with its place in the message, and not midway through a run.
void check_answer(const Json& answer, const std::string& where) {
  if (!answer.is_object()) throw std::invalid_argument(where + ": an answer must be an object");
  for (const auto& [key, value] : answer.items()) {
    if (key == "ok" || key == "fail" || key == "resultcode" || key == "resultlist" ||
        key == "body" || key == "raw" || key == "status" || key == "delay_ms") {
      continue;
    }
    if (key == "fault" && value.is_string()) {
      const std::string fault = value.get<std::string>();
      if (fault == "login_page" || fault == "redirect" || fault == "empty" || fault == "reset") {
        continue;
      }
    }
    throw std::invalid_argument(where + "." + key + ": not served in process (the simulator's)");
  }
}

// The scenario's answers, as sim/simulator.h describes them, with its count
// of requests towards "expire_after".
class ScenarioAnswers {
 public:
  explicit ScenarioAnswers(Json scenario) : scenario_(std::move(scenario)) {
    if (scenario_.contains("phones")) {
      for (const auto& [phone, answers] : scenario_["phones"].items()) {
        for (const auto& [endpoint, answer] : answers.items()) {
          check_answer(answer, "phones." + phone + "." + endpoint);
        }
      }
    }
    if (scenario_.contains("default")) {
      for (const auto& [endpoint, answer] : scenario_["default"].items()) {
        check_answer(answer, "default." + endpoint);
      }
    }
  }

  HttpReply operator()(const AskedExchange& asked) {
    // Counted before any check, so requests for an unknown path or without a session cookie also
    // use up "expire_after". With a value of 3, requests 1 to 3 are served and the 4th gets the
    // login page.
    const std::size_t number = ++requests_;
    const Endpoint* endpoint = nullptr;
    for (const Endpoint& e : kEndpoints) {
      const std::string base = asked.path.substr(0, asked.path.find('?'));
      // The method has to fit as well as the path: a GET to a POST endpoint ends in the 404 below,
      // which comes before any session check.
      if (base == e.path && (asked.method == "POST") == e.post) endpoint = &e;
    }
    if (endpoint == nullptr) return text_reply("Not Found\n", "text/plain;charset=UTF-8", 404);
    const auto sent = asked.cookies.find("JSESSIONID");
    if (sent == asked.cookies.end()) return login_reply();
    // The renewed session passes both the expiry and the session check, whatever the request
    // count.
    const bool renewed_sent = scenario_.contains("renewed_session") &&
                              sent->second == scenario_["renewed_session"].get<std::string>();
    if (scenario_.contains("expire_after") &&
        number > scenario_["expire_after"].get<std::size_t>() && !renewed_sent) {
      return login_reply();
    }
    if (scenario_.contains("session") && sent->second != scenario_["session"].get<std::string>() &&
        !renewed_sent) {
      return login_reply();
    }
    bool body_is_object = true;
    const std::optional<std::string> phone = phone_of(asked, *endpoint, body_is_object);
    // A POST body that is no object gets the login page, whereas an object without a usable number
    // goes on to the "nothing found" answer.
    if (!body_is_object) return login_reply();
    const Json* answer = nullptr;
    if (phone) {
      // A number listed under "phones" never falls back to "default": if its entry lacks this
      // endpoint, the answer is "nothing found". The contains checks also matter because indexing
      // the non-const scenario_ with a missing key would insert it.
      if (scenario_.contains("phones") && scenario_["phones"].contains(*phone)) {
        const Json& entry = scenario_["phones"][*phone];
        if (entry.contains(endpoint->key)) answer = &entry[endpoint->key];
      } else if (scenario_.contains("default") && scenario_["default"].contains(endpoint->key)) {
        answer = &scenario_["default"][endpoint->key];
      }
    }
    if (answer == nullptr) {
      // Nothing found looks different by method: a POST gets a failure with a message, the GET
      // gets code "0002" with an empty array.
      return json_reply(endpoint->post ? Json{{"fail", true}, {"resultdesc", "未查询到用户信息"}}
                                       : details_answer("0002", Json::array()));
    }
    return reply_of(*answer, *endpoint);
  }

 private:
  static HttpReply reply_of(const Json& answer, const Endpoint& endpoint) {
    // No wait in process: an answer later than the client's whole-exchange
    // time-out is the time-out the client would give; an earlier one comes.
    const long total_timeout_ms = HttpLimits{}.total_timeout_ms;
    if (answer.value("delay_ms", 0L) >= total_timeout_ms) {
      HttpReply reply;
      reply.failure.kind = FailureKind::kTimedOut;
      reply.failure.detail = "Operation timed out after " + std::to_string(total_timeout_ms) +
                             " milliseconds with 0 bytes received";
      return reply;
    }
    const long status = answer.value("status", 200L);
    // The first key present decides, in the order ok, fail, resultcode, body, raw, fault. An
    // answer with none of them, such as {} or a status alone, falls through to the empty-reply
    // failure at the end.
    if (answer.contains("ok")) {
      return json_reply(endpoint.post
                            ? Json{{"fail", false}, {"resultdesc", ""}, {"object", answer["ok"]}}
                            : details_answer("0000", answer["ok"]),
                        status);
    }
    if (answer.contains("fail")) {
      // This form is used for the GET endpoint too, without the jsondata wrapping.
      return json_reply(Json{{"fail", true}, {"resultdesc", answer["fail"]}}, status);
    }
    if (answer.contains("resultcode")) {
      // A missing "resultlist" is sent as null, not as an empty array.
      return json_reply(details_answer(answer["resultcode"], answer.value("resultlist", Json())),
                        status);
    }
    if (answer.contains("body")) return json_reply(answer["body"], status);
    // Sent unparsed but labelled as JSON, so a scenario can deliver a body that is not valid JSON.
    if (answer.contains("raw")) return text_reply(answer["raw"].get<std::string>(), kJson, status);
    const std::string fault = answer.value("fault", "");
    if (fault == "login_page") return login_reply(status);
    // Reads the status again because its default here is 302, not the 200 used above.
    if (fault == "redirect") return text_reply("", "", answer.value("status", 302L));
    if (fault == "empty") return text_reply("", "", status);
    // "reset": the connection closed before anything came, as the client
    // meets it on a fresh connection (a number's lookup, after its pacing
    // pause, always has one).
    HttpReply reply;
    reply.failure.kind = FailureKind::kEmptyReply;
    reply.failure.detail = "Empty reply from server";
    return reply;
  }

  Json scenario_;
  std::size_t requests_ = 0;
};

}  // namespace

// The ordered JSON type keeps members in insertion order, so the body text follows the order in
// which the value was built.
HttpReply json_reply(const nlohmann::ordered_json& value, long status) {
  return text_reply(value.dump(), kJson, status);
}

HttpReply refused_reply() {
  HttpReply reply;
  reply.failure.kind = FailureKind::kRefused;
  reply.failure.detail = "Failed to connect to 127.0.0.1 port 9: Connection refused";
  return reply;
}

// With an empty scenario any session cookie is accepted, and each known endpoint answers that
// nothing was found.
FakeService::FakeService() : FakeService(Json::object()) {}

FakeService::FakeService(Answer answer) : answer_(std::move(answer)) {}

FakeService::FakeService(const nlohmann::ordered_json& scenario) {
  serve(scenario);
}

void FakeService::serve(const nlohmann::ordered_json& scenario) {
  // The shared pointer keeps one request count however often the function object is copied, and
  // lets the const lambda advance it. The scenario is checked while this argument is built, so if
  // that throws, the previous answers and recorded requests stay.
  answer_with([answers = std::make_shared<ScenarioAnswers>(scenario)](const AskedExchange& asked) {
    return (*answers)(asked);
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
