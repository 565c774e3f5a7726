// The two services a scenario runs: the simulator over loopback through the
// real client (HttpService), and the in-process fake that the pipeline and
// driver suites use (tests/support/fake_service.h). Each case asks both the
// same requests and expects the same exchange from each, and the outcome the
// case names. The Windows build has no in-process simulator (its socket
// faults find connections through /proc): there the fake alone is held to
// the outcomes, which the Linux build has shown the simulator gives.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "service/http_service.h"
#include "support/fake_service.h"
#ifndef _WIN32
#include "sim/simulator.h"
#endif

namespace offerscan {
namespace {

using Json = nlohmann::ordered_json;
using Kind = ExchangeFailure::Kind;

// Runs a table of scenarios against two services and reduces what comes back to a comparable
// record. A case holds a scenario, the requests to send in order and the outcome wanted for each;
// ask() sends a request and outcome_of() keeps the parts that both services are held to. One test
// compares the fake with the table and another compares the simulator with the fake, which ties
// the simulator to the table. Services are built anew for each case and kept through its requests,
// since expiry depends on how many came before. A separate test checks how exchanged_of() maps the
// client's failures.
constexpr const char* kPhonePath = "/sellstd_webapp/finedo/blocks/sBscUsrInfoQry";
constexpr const char* kDetailsPath =
    "/sellstd_webapp/finedo/personalhomepage/queryPersonal?phoneno=";
constexpr const char* kPhone = "13800138000";

// Small limits, so that the time-out, the stall and the cap come within a
// few seconds; the fake reads its faults against the same.
HttpLimits limits() {
  // These values are tied to numbers in cases(): a delay of 300 ms must fit in the total time-out
  // of 2,000 ms and one of 3,000 ms must not, and the cap of 65,536 bytes must lie between the
  // huge bodies of 100 and 100,000 bytes.
  HttpLimits l;
  l.connect_timeout_ms = 2'000;
  l.total_timeout_ms = 2'000;
  l.low_speed_bytes = 10;
  l.low_speed_seconds = 1;
  l.max_body_bytes = 64 * 1024;
  return l;
}

struct Ask {
  const char* path;  // with the query string
  Json body;         // POST: the body; null: a GET
  Cookies cookies;
};

// The default cookie carries the session that phone_answer() puts in its scenario, so a plain
// phone_ask() is let in. Cases about sessions pass their own cookies, and {} sends none.
Ask phone_ask(Cookies cookies = {{"JSESSIONID", "S3CR3T"}}) {
  return {kPhonePath, Json{{"serviceno", kPhone}}, std::move(cookies)};
}

// What one exchange gives: an answer, or a failure's kind, status and (for a
// body that is no answer, whose words both read alike) its detail.
struct Outcome {
  // When this is set, the other members hold the fixed values kOther, 0 and "", so all four can be
  // compared blindly. The HTTP status of an answer is therefore not part of the comparison.
  std::optional<Json> answer;
  Kind kind = Kind::kOther;
  long status = 0;
  std::string detail;
};

// Relies on the order of the enumerators: whatever stands up to kTooLarge counts as a transport
// failure, and kOther is added by name. A body failure inserted before kTooLarge would lose its
// detail in outcome_of().
bool is_transport(Kind kind) {
  return kind <= Kind::kTooLarge || kind == Kind::kOther;
}

Outcome outcome_of(const Exchanged& exchanged) {
  if (exchanged.answer) return {exchanged.answer, Kind::kOther, 0, ""};
  const ExchangeFailure& f = exchanged.failure;
  return {std::nullopt, f.kind, f.status, is_transport(f.kind) ? "" : f.detail};
}

// Besides filling failure messages, this text is what the simulator and the fake are compared by.
// dump() keeps the member order of an ordered_json and tells 1 from 1.0, so equal text is a strict
// match.
std::string shown(const Outcome& o) {
  if (o.answer) return "answer " + o.answer->dump();
  return "failure " + std::to_string(static_cast<int>(o.kind)) + " status " +
         std::to_string(o.status) + " \"" + o.detail + "\"";
}

// A null body selects GET, so a case cannot POST a JSON null.
Exchanged ask(ServiceExchange& service, const Ask& a) {
  return a.body.is_null() ? service.get(a.path, a.cookies)
                          : service.post(a.path, a.body, a.cookies);
}

struct Case {
  const char* name;
  Json scenario;
  // Runs in step with expected: expect_outcomes() reads expected[i] for each ask without checking
  // its size, so both lists need the same length.
  std::vector<Ask> asks;
  // One per ask: the answer, or the failure's kind and status.
  std::vector<Outcome> expected;
};

// Puts one phone answer under kPhone and the session S3CR3T. For {"ok": 1} the scenario is
// {"session":"S3CR3T","phones":{"13800138000":{"phone":{"ok":1}}}}.
Json phone_answer(Json answer) {
  return {{"session", "S3CR3T"}, {"phones", {{kPhone, {{"phone", std::move(answer)}}}}}};
}

Outcome answered(Json answer) {
  return {std::move(answer), Kind::kOther, 0, ""};
}
// An empty detail leaves the words unchecked against the table; the kind and the status are still
// compared.
Outcome failed(Kind kind, long status, std::string detail = "") {
  return {std::nullopt, kind, status, std::move(detail)};
}

std::vector<Case> cases() {
  // Member order matters here: objects of an ordered_json compare as sequences, so the same
  // members in another order would not be equal.
  const Json envelope_ok = {
      {"fail", false}, {"resultdesc", ""}, {"object", {{"CUST_NAME", "张三"}}}};
  const Json ok_1 = {{"fail", false}, {"resultdesc", ""}, {"object", 1}};
  const Json unknown = {{"fail", true}, {"resultdesc", "未查询到用户信息"}};
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  // In the expiry case, expire_after 1 lets the first ask through, the second with the same cookie
  // gets the login page, and the third is accepted under the renewed value. A time-out has status
  // 0 when no reply had begun, but 200 for the drip, whose status line had arrived. The 100-byte
  // body is 40 bytes up to the text of object, 58 times x, and 2 closing characters. The query
  // 138%200013%2B8000 must be decoded to 138 0013+8000 to find its entry.
  return {
      {"ok",
       phone_answer({{"ok", {{"CUST_NAME", "张三"}}}}),
       {phone_ask()},
       {answered(envelope_ok)}},
      {"fail with an error status",
       phone_answer({{"fail", "系统繁忙"}, {"status", 500}}),
       {phone_ask()},
       {answered({{"fail", true}, {"resultdesc", "系统繁忙"}})}},
      {"an unlisted number",
       phone_answer({{"ok", 1}}),
       {{kPhonePath, {{"serviceno", "13900000000"}}, {{"JSESSIONID", "S3CR3T"}}}},
       {answered(unknown)}},
      {"a number sent as a number",
       phone_answer({{"ok", 1}}),
       {{kPhonePath, {{"serviceno", 13800138000LL}}, {{"JSESSIONID", "S3CR3T"}}}},
       {answered(unknown)}},
      {"details by the query, percent-encoded",
       {{"phones", {{"138 0013+8000", {{"details", {{"ok", {{{"a", 1}}}}}}}}}}},
       {{"/sellstd_webapp/finedo/personalhomepage/queryPersonal?phoneno=138%200013%2B8000",
         nullptr,
         {{"JSESSIONID", "any"}}}},
       {answered(
           {{"jsondata", {{"retVal", {{"resultcode", "0000"}, {"resultlist", {{{"a", 1}}}}}}}}})}},
      {"details without a result list",
       {{"default", {{"details", {{"resultcode", "0002"}}}}}},
       {{kDetailsPath, nullptr, {{"JSESSIONID", "any"}}}},
       {answered(
           {{"jsondata", {{"retVal", {{"resultcode", "0002"}, {"resultlist", Json::array()}}}}}})}},
      {"no session cookie",
       phone_answer({{"ok", 1}}),
       {phone_ask({})},
       {failed(Kind::kHtmlPage, 200, "用户登录")}},
      {"another session",
       phone_answer({{"ok", 1}}),
       {phone_ask({{"JSESSIONID", "OTHER"}}),
        phone_ask({{"other", "x"}, {"JSESSIONID", "S3CR3T"}})},
       {failed(Kind::kHtmlPage, 200, "用户登录"), answered(ok_1)}},
      {"expiry and the renewed session",
       {{"session", "S3CR3T"},
        {"expire_after", 1},
        {"renewed_session", "N3W"},
        {"default", {{"phone", {{"ok", 1}}}}}},
       {phone_ask(), phone_ask(), phone_ask({{"JSESSIONID", "N3W"}})},
       {answered(ok_1), failed(Kind::kHtmlPage, 200, "用户登录"), answered(ok_1)}},
      {"a body that is not an object",
       phone_answer({{"ok", 1}}),
       {{kPhonePath, Json::array({kPhone}), {{"JSESSIONID", "S3CR3T"}}}},
       {failed(Kind::kHtmlPage, 200, "用户登录")}},
      {"no such endpoint",
       phone_answer({{"ok", 1}}),
       {{"/sellstd_webapp/finedo/nothing", {{"serviceno", kPhone}}, {{"JSESSIONID", "S3CR3T"}}},
        {kPhonePath, nullptr, {{"JSESSIONID", "S3CR3T"}}}},
       {failed(Kind::kNotJson, 404, "Not Found"), failed(Kind::kNotJson, 404, "Not Found")}},
      {"login page with 503",
       phone_answer({{"fault", "login_page"}, {"status", 503}}),
       {phone_ask()},
       {failed(Kind::kHtmlPage, 503, "用户登录")}},
      {"redirect",
       phone_answer({{"fault", "redirect"}}),
       {phone_ask()},
       {failed(Kind::kEmptyBody, 302)}},
      {"empty", phone_answer({{"fault", "empty"}}), {phone_ask()}, {failed(Kind::kEmptyBody, 200)}},
      {"not JSON",
       phone_answer({{"raw", "Bad Gateway"}, {"status", 502}}),
       {phone_ask()},
       {failed(Kind::kNotJson, 502, "Bad Gateway")}},
      {"HTML declared as JSON",
       phone_answer({{"raw", "  <html><title>出错了</title></html>"}}),
       {phone_ask()},
       {failed(Kind::kHtmlPage, 200, "出错了")}},
      {"nested too deep",
       phone_answer({{"raw", deep}}),
       {phone_ask()},
       {failed(Kind::kTooDeep, 200, "nested more than 512 levels deep")}},
      {"GBK declared",
       phone_answer({{"ok", {{"CUST_NAME", "张三"}}}, {"charset", "gbk"}}),
       {phone_ask()},
       {answered(envelope_ok)}},
      {"GBK undeclared",
       phone_answer({{"ok", {{"CUST_NAME", "张三"}}},
                     {"charset", "gbk"},
                     {"content_type", "application/json"}}),
       {phone_ask()},
       {failed(Kind::kUndecodable, 200)}},
      {"reset", phone_answer({{"fault", "reset"}}), {phone_ask()}, {failed(Kind::kEmptyReply, 0)}},
      {"a late answer",
       phone_answer({{"ok", 1}, {"delay_ms", 300}}),
       {phone_ask()},
       {answered(ok_1)}},
      {"no answer within the time-out",
       phone_answer({{"ok", 1}, {"delay_ms", 3'000}}),
       {phone_ask()},
       {failed(Kind::kTimedOut, 0)}},
      {"a drip", phone_answer({{"fault", "drip"}}), {phone_ask()}, {failed(Kind::kTimedOut, 200)}},
      {"an endless body",
       phone_answer({{"fault", "endless"}}),
       {phone_ask()},
       {failed(Kind::kTooLarge, 200)}},
      {"a huge body past the cap",
       phone_answer({{"fault", "huge"}, {"size", 100'000}}),
       {phone_ask()},
       {failed(Kind::kTooLarge, 200)}},
      {"a huge body within the cap",
       phone_answer({{"fault", "huge"}, {"size", 100}}),
       {phone_ask()},
       {answered({{"fail", false}, {"resultdesc", ""}, {"object", std::string(58, 'x')}})}},
  };
}

// Sends the asks in table order to the one service it is given, so state such as the expiry count
// carries from one to the next. A mismatch is reported with EXPECT, and the remaining asks still
// run.
void expect_outcomes(ServiceExchange& service, const Case& c, const char* which) {
  for (std::size_t i = 0; i < c.asks.size(); ++i) {
    const Outcome got = outcome_of(ask(service, c.asks[i]));
    const Outcome& want = c.expected[i];
    const bool same = got.answer == want.answer && got.kind == want.kind &&
                      got.status == want.status &&
                      (want.detail.empty() || got.detail == want.detail);
    EXPECT_TRUE(same) << c.name << " #" << i << " (" << which << "): " << shown(got)
                      << ", expected " << shown(want);
  }
}

#ifdef _WIN32
constexpr bool kCharsetsConverted = false;
#else
constexpr bool kCharsetsConverted = true;
#endif

// Whether the scenario asks for an answer in another charset, which only
// the Linux build converts (sim/charset.h).
bool converts(const Case& c) {
  // The quotes are part of the search, so a content_type such as "application/json; charset=gbk"
  // does not match; the key itself does.
  return c.scenario.dump().find("\"charset\"") != std::string::npos;
}

TEST(ScenarioAgreement, TheFakeGivesWhatEachCaseNames) {
  for (const Case& c : cases()) {
    if (!kCharsetsConverted && converts(c)) {
      // Without conversion the scenario is refused when the fake is built, so there is no exchange
      // to compare.
      EXPECT_THROW(testing::FakeService(c.scenario, limits()), std::invalid_argument) << c.name;
      continue;
    }
    testing::FakeService fake(c.scenario, limits());
    expect_outcomes(fake, c, "fake");
  }
}

// The client's failure reaches the operations under the same name, its
// words and the status beside it.
TEST(ExchangedOf, KeepsEachTransportFailureAsTheClientNamedIt) {
  // The two enums are separate types, so the pairs are written out; a new client failure is
  // covered here once its pair is added.
  const std::pair<FailureKind, Kind> kinds[] = {
      {FailureKind::kRefused, Kind::kRefused},
      {FailureKind::kUnreachable, Kind::kUnreachable},
      {FailureKind::kNoSuchHost, Kind::kNoSuchHost},
      {FailureKind::kConnectTimedOut, Kind::kConnectTimedOut},
      {FailureKind::kTimedOut, Kind::kTimedOut},
      {FailureKind::kTlsFailed, Kind::kTlsFailed},
      {FailureKind::kTlsRevocation, Kind::kTlsRevocation},
      {FailureKind::kBroken, Kind::kBroken},
      {FailureKind::kEmptyReply, Kind::kEmptyReply},
      {FailureKind::kTooLarge, Kind::kTooLarge},
      {FailureKind::kOther, Kind::kOther},
  };
  for (const auto& [client, service] : kinds) {
    HttpReply reply;
    // A status beside a failure is possible when the transfer breaks off after the headers, so it
    // must survive the mapping.
    reply.status = 200;
    reply.failure = {client, "the client's words"};
    const Exchanged exchanged = exchanged_of(reply);
    ASSERT_FALSE(exchanged.answer);
    EXPECT_EQ(exchanged.failure.kind, service) << static_cast<int>(client);
    EXPECT_EQ(exchanged.failure.status, 200);
    EXPECT_EQ(exchanged.failure.detail, "the client's words");
  }
}

#ifndef _WIN32
TEST(ScenarioAgreement, TheSimulatorThroughTheClientAndTheFakeGiveTheSame) {
  for (const Case& c : cases()) {
    // A fresh simulator and a fresh fake start their counts together; one carried over from an
    // earlier case would expire at another ask.
    sim::Simulator simulator(c.scenario);
    simulator.start();
    HttpService http({simulator.base_url(), true}, limits());
    testing::FakeService fake(c.scenario, limits());
    for (std::size_t i = 0; i < c.asks.size(); ++i) {
      const Outcome over_http = outcome_of(ask(http, c.asks[i]));
      const Outcome in_process = outcome_of(ask(fake, c.asks[i]));
      // Compares the two services with each other and not with c.expected, so details that the
      // table leaves open are compared here too, apart from the transport failures' words that
      // outcome_of() drops.
      EXPECT_EQ(shown(over_http), shown(in_process)) << c.name << " #" << i;
    }
  }
}
#endif

}  // namespace
}  // namespace offerscan
