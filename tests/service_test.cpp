// The five query operations against the simulator: what each sends, how the
// envelope and the profile answer are read, and how failed exchanges end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "batch/pipeline.h"
#include "platform/error.h"
#include "platform/http/http_client.h"
#include "service/exchange.h"
#include "service/http_service.h"
#include "service/service_json.h"
#include "sim/simulator.h"
#include "support/fake_clock.h"
#include "support/fake_console.h"
#include "support/short_http_limits.h"
#include "support/spreadsheet_readback.h"
#include "support/subscriber_scenarios.h"

namespace offerscan {
namespace {

using nlohmann::ordered_json;

// Drives the query functions and the pipeline over real HTTP against a simulator started in the
// test, then checks both what they return and what the simulator recorded. The base fixture's
// serve() starts a simulator with one answer for all endpoints and points a new HttpService at it,
// so it has to run before a query uses service_. One derived fixture shortens the limits for
// faults; the other loads a whole subscriber and runs get_res() on it. Tests that count requests
// or connections rely on the simulator's record starting empty, by a new simulator or by
// clear_requests().
constexpr const char* kPhone = "13800138000";
// Matches the session that serve() gives the simulator, so the queries get past its session check
// and reach the answer under test.
const Cookies kCookie = {{"JSESSIONID", "S3CR3T"}};

// 64-bit ids, one past what a signed integer holds, must come back unchanged.
const ordered_json kActivity = ordered_json::parse(R"({
  "mkname": "5G畅享包", "note": "not sent", "id_no": 1234567890123456789,
  "channel_type": null, "cust_group_id": "G01", "mkcaseid": 42})");
// The means_id is 2^64 - 1, the largest unsigned 64-bit value. The members yxzxflag and phone are
// decoys: the request must carry its fixed YXZXFLAG and the number passed by the caller, not the
// values of this record.
const ordered_json kMeans = ordered_json::parse(R"({
  "mkcaseid": "A9", "means_name": "月享", "channel_type": "07", "means_id": 18446744073709551615,
  "yxzxflag": "not this", "phone": "not this"})");

// A simulator whose every endpoint gives `answer` for kPhone, and the
// service over HTTP at its address.
class ServiceTest : public ::testing::Test {
 protected:
  // May be called repeatedly in one test: each call replaces the simulator and the client, which
  // also drops recorded requests and the old kept-alive connection. It reads limits_ at that
  // moment, so a change to them has to come first.
  void serve(const ordered_json& answer) {
    ordered_json all;
    // The same answer stands at all five endpoints, so a test can pick any query without a
    // scenario of its own.
    for (const char* key : {"phone", "activity", "means", "means_detail", "details"}) {
      all[key] = answer;
    }
    sim = std::make_unique<sim::Simulator>(
        ordered_json{{"session", "S3CR3T"}, {"phones", {{kPhone, all}}}});
    // Started before base_url() is read for the client's address below.
    sim->start();
    // With a trailing slash, which the address loses.
    service_ = std::make_unique<HttpService>(ServiceAddress{sim->base_url() + "/", true}, limits_);
  }

  HttpLimits limits_;
  // Declared before service_, so the client is destroyed first, while the simulator it talks to
  // still exists.
  std::unique_ptr<sim::Simulator> sim;
  std::unique_ptr<HttpService> service_;
};

// An address that cannot be used is told by every exchange, before anything
// is sent: the run meets it at its first number, with the setting named.
TEST(HttpServiceAddress, AddressThatCannotBeUsedIsToldByEveryExchange) {
  // The address has no scheme. Building the service does not throw; the error comes from the
  // exchange, outside of which nothing here would catch it.
  HttpService service({"127.0.0.1:9004", true});
  // The second turn shows that the first error does not use up the check: the same exception comes
  // again.
  for (int exchange = 0; exchange < 2; ++exchange) {
    try {
      query_phone(service, kPhone, kCookie);
      ADD_FAILURE() << "an exchange went out";
    } catch (const ConfigError& error) {
      EXPECT_STREQ(error.what(), "OFFERSCAN_SERVICE_URL cannot be used: it is not a URL");
    }
  }
}

// ---- what goes out ---------------------------------------------------------

struct Sent {
  const char* name;
  // The lambdas capture the fixture by reference and look at service_ when called, so they use the
  // client that serve() made.
  std::function<QueryResult()> call;
  const char* method;
  std::string target;
  // Read through *c.body to tell whether a body is expected, so it must be "" and not null for a
  // GET.
  const char* body;  // JSON, member order and types as they must arrive; "" for none
};

TEST_F(ServiceTest, EachOperationSendsItsPathBodyAndCookie) {
  // A complete success for the four queries that read the envelope. The profile query looks for
  // jsondata instead and throws, which the loop below swallows because its request has already
  // been recorded.
  serve({{"body", {{"fail", false}, {"object", nullptr}}}});
  // The spaces must arrive as they are: the number is neither trimmed nor normalised on its way
  // out.
  const std::string spaced = " 138 0013 ";
  // The record members are renamed as they go out: mkcaseid 42 becomes choose_act_id, and a null
  // channel_type is sent as null, not left out. In the escaped profile query each reserved
  // character becomes a percent code, so & and # cannot end the parameter: a space gives %20, +
  // gives %2B, and 张 gives its three UTF-8 bytes, %E5%BC%A0.
  const Sent cases[] = {
      {"subscriber query", [&] { return query_phone(*service_, spaced, kCookie); }, "POST",
       "/sellstd_webapp/finedo/blocks/sBscUsrInfoQry", R"({"serviceno":" 138 0013 "})"},
      {"activity search", [&] { return query_activity(*service_, kPhone, "流量", kCookie); },
       "POST", "/sellstd_webapp/finedo/hxx/market/fuzzyMkcaseQry",
       R"({"qunflag":"0","phone_no":"13800138000","flag":"4","markobj_type":"00",)"
       R"("mkname":"流量","mktype":"营销执行"})"},
      {"empty keyword", [&] { return query_activity(*service_, kPhone, "", kCookie); }, "POST",
       "/sellstd_webapp/finedo/hxx/market/fuzzyMkcaseQry",
       R"({"qunflag":"0","phone_no":"13800138000","flag":"4","markobj_type":"00",)"
       R"("mkname":"","mktype":"营销执行"})"},
      {"means listing", [&] { return query_means(*service_, kPhone, kActivity, kCookie); }, "POST",
       "/sellstd_webapp/finedo/hxx/market/queryMkcaseWay",
       R"({"phone":"13800138000","choose_act_id":42,"choose_cust_group_id":"G01",)"
       R"("choose_channel_type":null,"choose_id_no":1234567890123456789})"},
      {"means detail query", [&] { return query_means_detail(*service_, kPhone, kMeans, kCookie); },
       "POST", "/sellstd_webapp/finedo/hxx/market/queryMkcaseWayDetail",
       R"({"means_id":18446744073709551615,"choose_act_id":"A9","yxzxflag":"YXZXFLAG",)"
       R"("channel_type":"07","phone":"13800138000"})"},
      {"profile query", [&] { return query_details(*service_, kPhone, kCookie); }, "GET",
       "/sellstd_webapp/finedo/personalhomepage/queryPersonal?phoneno=13800138000", ""},
      {"profile query, escaped",
       [&] { return query_details(*service_, "1 3&x=1#a+b/?%张", kCookie); }, "GET",
       "/sellstd_webapp/finedo/personalhomepage/queryPersonal?phoneno="
       "1%203%26x%3D1%23a%2Bb%2F%3F%25%E5%BC%A0",
       ""},
  };
  for (const auto& c : cases) {
    // Leaves the record with this case's request alone, so the size check below also catches a
    // query that sends twice.
    sim->clear_requests();
    try {
      c.call();
    } catch (const ServiceAnswerError&) {
      // The profile query finds no jsondata here; only the request matters.
    }
    auto requests = sim->requests();
    ASSERT_EQ(requests.size(), 1u) << c.name;
    const auto& r = requests[0];
    EXPECT_EQ(r.method, c.method) << c.name;
    EXPECT_EQ(r.target, c.target) << c.name;
    EXPECT_EQ(r.headers.find("Cookie")->second, "JSESSIONID=S3CR3T") << c.name;
    if (*c.body == '\0') {
      EXPECT_EQ(r.body, "") << c.name;
    } else {
      EXPECT_EQ(r.headers.find("Content-Type")->second, "application/json") << c.name;
      // Parsing and dumping both sides evens out whitespace but keeps member order and number
      // types, so a reordered body or 42 sent as "42" still fails.
      EXPECT_EQ(ordered_json::parse(r.body).dump(), ordered_json::parse(c.body).dump()) << c.name;
    }
  }
}

TEST_F(ServiceTest, PayloadComesBackUntouchedWith64BitIds) {
  // The second record has a name and nothing else: the search hands records on without checking
  // their members, which are looked for when a later query needs them.
  ordered_json list = ordered_json::array({kActivity, {{"mkname", "其他"}}});
  serve({{"body", {{"fail", false}, {"resultdesc", ""}, {"object", list}}}});
  QueryResult result = query_activity(*service_, kPhone, "流量", kCookie);
  ASSERT_TRUE(result.sign);
  EXPECT_EQ(result.res.dump(), list.dump());
  // This id lies far above 2^53, so a detour through a double would change its last digits.
  EXPECT_EQ(result.res[0]["id_no"].get<std::int64_t>(), 1234567890123456789);
}

// Numbers a double cannot give back go back as the text they came as; those
// within 64 bits and ordinary decimals stay numbers, as before.
TEST_F(ServiceTest, RecordNumbersGoBackAsTheirText) {
  // The mkcaseid is larger than 2^64 - 1 and the cust_group_id is one below the smallest signed
  // 64-bit value, so neither fits an integer. In channel_type the first and last numbers have more
  // digits than a double keeps, while 1.50 and -0.0 are ordinary. The id_no is exactly 2^64 - 1
  // and still fits.
  const std::string record =
      R"({"mkname":"5G","mkcaseid":22012345678901234567890,"cust_group_id":-9223372036854775809,)"
      R"("channel_type":[0.1000000000000000000001,1.50,-0.0,123456789012345678.5],"id_no":18446744073709551615})";
  // Served as raw text: as JSON values in the scenario, the long numbers would be rounded before
  // the simulator sent them.
  serve({{"raw", R"({"fail":false,"object":[)" + record + "]}"}});
  const QueryResult found = query_activity(*service_, kPhone, "流量", kCookie);
  ASSERT_TRUE(found.sign);
  const ServiceRecord& activity = found.res[0];
  EXPECT_TRUE(is_number_text(activity["mkcaseid"]));
  EXPECT_TRUE(activity["id_no"].is_number_unsigned());
  EXPECT_TRUE(activity["channel_type"][1].is_number_float());
  EXPECT_TRUE(is_number_text(activity["channel_type"][3]));
  // A number kept as text can still be used as a value, at the precision of a double; the exact
  // digits are needed just for sending it back.
  EXPECT_DOUBLE_EQ(*number_as_double(activity["mkcaseid"]), 2.2012345678901234e22);
  EXPECT_TRUE(is_truthy(activity["mkcaseid"]));

  sim->clear_requests();
  query_means(*service_, kPhone, activity, kCookie);

  const auto requests = sim->requests();
  ASSERT_EQ(requests.size(), 1u);
  // Compared as text, because parsing the body would round the very digits under test. Note 1.50
  // going out as 1.5: an ordinary decimal is written anew from its double, while the long ones
  // keep their spelling.
  EXPECT_EQ(requests[0].body,
            R"({"phone":"13800138000","choose_act_id":22012345678901234567890,)"
            R"("choose_cust_group_id":-9223372036854775809,)"
            R"("choose_channel_type":[0.1000000000000000000001,1.5,-0.0,123456789012345678.5],)"
            R"("choose_id_no":18446744073709551615})");
}

TEST_F(ServiceTest, MissingRecordMembersAreNamedBeforeAnythingIsSent) {
  serve({{"ok", nullptr}});
  struct Case {
    std::function<QueryResult(const ordered_json&)> call;
    ordered_json record;
    // The member erased from this case's copy of the record. It is "" where the record is already
    // unusable, and erasing "" from the empty object removes nothing.
    const char* drop;
    const char* message;
  } cases[] = {
      {[&](const ordered_json& a) { return query_means(*service_, kPhone, a, kCookie); }, kActivity,
       "mkcaseid", R"(the activity record has no member "mkcaseid")"},
      {[&](const ordered_json& a) { return query_means(*service_, kPhone, a, kCookie); }, kActivity,
       "cust_group_id", R"(the activity record has no member "cust_group_id")"},
      {[&](const ordered_json& a) { return query_means(*service_, kPhone, a, kCookie); }, kActivity,
       "channel_type", R"(the activity record has no member "channel_type")"},
      {[&](const ordered_json& a) { return query_means(*service_, kPhone, a, kCookie); }, kActivity,
       "id_no", R"(the activity record has no member "id_no")"},
      {[&](const ordered_json& a) { return query_means(*service_, kPhone, a, kCookie); },
       ordered_json::object(), "", R"(the activity record has no member "mkcaseid")"},
      {[&](const ordered_json& m) { return query_means_detail(*service_, kPhone, m, kCookie); },
       kMeans, "means_id", R"(the means record has no member "means_id")"},
      {[&](const ordered_json& m) { return query_means_detail(*service_, kPhone, m, kCookie); },
       kMeans, "mkcaseid", R"(the means record has no member "mkcaseid")"},
      {[&](const ordered_json& m) { return query_means_detail(*service_, kPhone, m, kCookie); },
       kMeans, "channel_type", R"(the means record has no member "channel_type")"},
      {[&](const ordered_json& m) { return query_means_detail(*service_, kPhone, m, kCookie); },
       ordered_json(nullptr), "",
       R"(the means record has no member "means_id": it is null, not a JSON object)"},
  };
  for (auto& c : cases) {
    // The null record is left alone, since erasing a key from a value that is not an object throws
    // a type error of the JSON library.
    if (c.record.is_object()) c.record.erase(c.drop);
    try {
      c.call(c.record);
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const ServiceAnswerError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // Checked once after the loop: the simulator was started before it and not cleared, so a request
  // from any of the cases would show.
  EXPECT_TRUE(sim->requests().empty());
}

// ---- the envelope ----------------------------------------------------------

TEST_F(ServiceTest, FailIsReadByItsTruthiness) {
  // Empty strings, arrays and objects, null and zero count as false and the rest as true, whatever
  // they contain: "0", "false" and [0] are not empty, so they mark a failure.
  struct Case {
    ordered_json fail;
    bool truthy;
  } cases[] = {
      {true, true},
      {false, false},
      {nullptr, false},
      {0, false},
      {1, true},
      {-1, true},
      {std::numeric_limits<std::uint64_t>::max(), true},
      {0.0, false},
      {0.5, true},
      {"", false},
      {"0", true},
      {"false", true},
      {ordered_json::array(), false},
      {ordered_json::object(), false},
      {ordered_json::array({0}), true},
      {ordered_json{{"a", 0}}, true},
  };
  for (const auto& c : cases) {
    // Both resultdesc and object are present with different values, so the result shows which of
    // them was read: 余额不足 for a truthy fail, [1,2] otherwise.
    serve({{"body", {{"fail", c.fail}, {"resultdesc", "余额不足"}, {"object", {1, 2}}}}});
    QueryResult result = query_activity(*service_, kPhone, "流量", kCookie);
    EXPECT_EQ(result.sign, !c.truthy) << c.fail.dump();
    EXPECT_EQ(result.res, (c.truthy ? ordered_json("余额不足") : ordered_json::array({1, 2})))
        << c.fail.dump();
  }
}

// The member that fail selects is required and the other may be absent: a success without
// resultdesc passes, a success without object is an error, and fail "x" without resultdesc is one
// too. The selected member is handed on whatever its type, so resultdesc may be an object or null.
TEST_F(ServiceTest, EnvelopeOutcomesAndErrors) {
  struct Case {
    ordered_json body;
    bool sign;
    ordered_json res;
    const char* error;  // when not null, the message of the ServiceAnswerError expected
  } cases[] = {
      {{{"fail", false}, {"object", nullptr}}, true, nullptr, nullptr},
      {{{"object", 1}, {"fail", 0}, {"extra", "ignored"}}, true, 1, nullptr},
      {{{"fail", true}, {"resultdesc", {{"code", 7}}}}, false, {{"code", 7}}, nullptr},
      {{{"fail", true}, {"resultdesc", nullptr}, {"object", 1}}, false, nullptr, nullptr},
      {ordered_json::array({{{"fail", false}}}), false, nullptr,
       "the answer of the subscriber query is not a JSON object"},
      {"text", false, nullptr, "the answer of the subscriber query is not a JSON object"},
      {{{"object", 1}},
       false,
       nullptr,
       R"(the answer of the subscriber query has no member "fail")"},
      {{{"fail", "x"}, {"object", 1}},
       false,
       nullptr,
       R"(the answer of the subscriber query has no member "resultdesc")"},
      {{{"fail", false}, {"resultdesc", "ok"}},
       false,
       nullptr,
       R"(the answer of the subscriber query has no member "object")"},
  };
  for (const auto& c : cases) {
    serve({{"body", c.body}});
    if (c.error != nullptr) {
      try {
        query_phone(*service_, kPhone, kCookie);
        ADD_FAILURE() << "no error for " << c.body.dump();
      } catch (const ServiceAnswerError& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
      // The error cases have no result to compare; their sign and res are fillers.
      continue;
    }
    QueryResult result = query_phone(*service_, kPhone, kCookie);
    EXPECT_EQ(result.sign, c.sign) << c.body.dump();
    EXPECT_EQ(result.res, c.res) << c.body.dump();
  }
}

// ---- the profile answer ----------------------------------------------------

TEST_F(ServiceTest, ProfileAnswerOutcomesAndErrors) {
  // Two records are served and the first must come back, as a single record and not as a list.
  const ordered_json first = {{"user_status_name", "正常"}, {"city_code", "A"}};
  const ordered_json two = ordered_json::array({first, {{"user_status_name", "停机"}}});
  // Wraps a retVal in the jsondata member where the profile query looks for it; the cases about a
  // missing or mistyped wrapper spell out the whole body instead.
  auto with = [](ordered_json ret_val) {
    return ordered_json{{"jsondata", {{"retVal", ret_val}}}};
  };
  // "0002" is matched as an exact string: the number 2, " 0002" and "0002 " do not mean an unknown
  // user, and the first record is returned. With "0002" the list is not needed, so its absence is
  // no error; with other codes it must be an array with at least one record.
  struct Case {
    ordered_json body;
    bool sign;
    ordered_json res;
    const char* error;  // a part of the expected message, or null for a result
  } cases[] = {
      {with({{"resultcode", "0000"}, {"resultlist", two}}), true, first, nullptr},
      {with({{"resultcode", "0002"}, {"resultlist", two}}), false, kUserNotFound, nullptr},
      {with({{"resultcode", "0002"}}), false, kUserNotFound, nullptr},
      {with({{"resultcode", 2}, {"resultlist", two}}), true, first, nullptr},
      {with({{"resultcode", " 0002"}, {"resultlist", two}}), true, first, nullptr},
      {with({{"resultcode", "0002 "}, {"resultlist", two}}), true, first, nullptr},
      {with({{"resultcode", "0000"}, {"resultlist", ordered_json::array()}}), false, nullptr,
       "empty"},
      {with({{"resultcode", "0000"}}), false, nullptr, "resultlist"},
      {with({{"resultcode", "0000"}, {"resultlist", first}}), false, nullptr, "resultlist"},
      {with({{"resultlist", two}}), false, nullptr, "resultcode"},
      {with("0002"), false, nullptr, "retVal"},
      {{{"jsondata", ordered_json::object()}}, false, nullptr, "retVal"},
      {{{"jsondata", ordered_json::array()}}, false, nullptr, "jsondata"},
      {{{"fail", false}, {"resultdesc", ""}, {"object", first}}, false, nullptr, "jsondata"},
      {ordered_json::array({first}), false, nullptr, "not a JSON object"},
  };
  for (const auto& c : cases) {
    serve({{"body", c.body}});
    if (c.error != nullptr) {
      try {
        query_details(*service_, kPhone, kCookie);
        ADD_FAILURE() << "no error for " << c.body.dump();
      } catch (const ServiceAnswerError& e) {
        std::string message = e.what();
        EXPECT_NE(message.find("the answer of the profile query"), std::string::npos) << message;
        // Checked by a fragment, which is the name of the member at fault in most cases, so the
        // wording around it may change.
        EXPECT_NE(message.find(c.error), std::string::npos) << message;
      }
      continue;
    }
    QueryResult result = query_details(*service_, kPhone, kCookie);
    EXPECT_EQ(result.sign, c.sign) << c.body.dump();
    EXPECT_EQ(result.res, c.res) << c.body.dump();
  }
}

// ---- failed exchanges ------------------------------------------------------

class FaultTest : public ServiceTest {
 protected:
  // SetUp() runs before the test body, hence before serve() passes limits_ to the client.
  void SetUp() override { limits_ = testing::short_http_limits(); }
};

TEST_F(FaultTest, EachFaultResolvesToItsOutcome) {
  // Nesting this deep could exhaust the stack of a recursive reader, so the case also shows that
  // it ends as an ordinary failed exchange.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  // 𠀀 (U+20000) has no code in GBK but has one in GB18030. Getting it back from an answer declared
  // as GBK shows that such answers are decoded as the larger set.
  const ordered_json names = {{"CUST_NAME", "张三"}, {"PROD_PRC_NAME", "𠀀套餐"}};
  // Failures of transport, body and syntax all end in kSessionExpired. A missing charset does not:
  // the text is read as UTF-8. Nor does status 500 with a readable envelope, whose resultdesc is
  // the result.
  struct Case {
    const char* name;
    ordered_json answer;
    bool sign;
    ordered_json res;
  } cases[] = {
      {"reset", {{"fault", "reset"}}, false, kSessionExpired},
      {"empty body", {{"fault", "empty"}}, false, kSessionExpired},
      {"HTML login page with 200", {{"fault", "login_page"}}, false, kSessionExpired},
      {"endless body", {{"fault", "endless"}}, false, kSessionExpired},
      {"body over the cap", {{"fault", "huge"}, {"size", 2u << 20}}, false, kSessionExpired},
      {"dripping server", {{"fault", "drip"}}, false, kSessionExpired},
      {"not JSON", {{"raw", "{\"fail\":false,"}}, false, kSessionExpired},
      {"two JSON values", {{"raw", "{\"fail\":true} {}"}}, false, kSessionExpired},
      {"nesting too deep",
       {{"raw", "{\"fail\":false,\"object\":" + deep + "}"}},
       false,
       kSessionExpired},
      {"no charset declared",
       {{"raw", "{\"fail\":false,\"object\":1}"}, {"content_type", "application/json"}},
       true,
       1},
      {"GBK names",
       {{"ok", {{"CUST_NAME", "张三"}}}, {"charset", "gbk"}},
       true,
       {{"CUST_NAME", "张三"}}},
      {"GB18030 declared as gbk",
       {{"ok", names},
        {"charset", "gb18030"},
        {"content_type", "application/json; Charset=\"GBK\""}},
       true,
       names},
      {"error status with the envelope",
       {{"body", {{"fail", true}, {"resultdesc", "系统繁忙"}}}, {"status", 500}},
       false,
       "系统繁忙"},
  };
  for (const auto& c : cases) {
    serve(c.answer);
    // Taken after serve(), so starting the simulator does not count towards the ten seconds
    // allowed for the query.
    auto start = std::chrono::steady_clock::now();
    QueryResult result = query_phone(*service_, kPhone, kCookie);
    EXPECT_EQ(result.sign, c.sign) << c.name;
    EXPECT_EQ(result.res, c.res) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.name;
  }
}

// What a failed exchange met rides beside the message, as the real service
// gives it; the fake service (tests/support) answers the pipeline and driver
// suites with these same causes.
TEST_F(FaultTest, WhatTheExchangeMetIsKeptBesideTheMessage) {
  // The message is kSessionExpired in all of these, so cause is what tells them apart. Status 0
  // means that no reply began; the too-deep case wraps 513 arrays in an object, which makes 514
  // levels against a limit of 512.
  const struct {
    const char* name;
    ordered_json answer;  // null: nothing listens
    ExchangeFailure::Kind kind;
    long status;
    std::string detail;  // "": any
  } cases[] = {
      {"reset",
       {{"fault", "reset"}},
       ExchangeFailure::Kind::kEmptyReply,
       0,
       "Empty reply from server"},
      {"login page", {{"fault", "login_page"}}, ExchangeFailure::Kind::kHtmlPage, 200, "用户登录"},
      {"empty body", {{"fault", "empty"}}, ExchangeFailure::Kind::kEmptyBody, 200, ""},
      {"redirect", {{"fault", "redirect"}}, ExchangeFailure::Kind::kEmptyBody, 302, ""},
      {"not JSON",
       {{"raw", "Bad Gateway"}, {"status", 502}},
       ExchangeFailure::Kind::kNotJson,
       502,
       "Bad Gateway"},
      {"nested too deep",
       {{"raw", "{\"object\":" + std::string(513, '[') + std::string(513, ']') + "}"}},
       ExchangeFailure::Kind::kTooDeep,
       200,
       "nested more than 512 levels deep"},
      {"refused", nullptr, ExchangeFailure::Kind::kRefused, 0, ""},
  };
  for (const auto& c : cases) {
    // A null answer stands for a refused connection: the simulator is started with a filler answer
    // so that the client gets a real address, then stopped so that nothing listens there.
    serve(c.answer.is_null() ? ordered_json{{"ok", nullptr}} : c.answer);
    if (c.answer.is_null()) sim->stop();
    const QueryResult result = query_phone(*service_, kPhone, kCookie);
    EXPECT_EQ(result.res, kSessionExpired) << c.name;
    // An ASSERT, because the lines below dereference cause.
    ASSERT_TRUE(result.cause) << c.name;
    EXPECT_EQ(result.cause->kind, c.kind) << c.name;
    EXPECT_EQ(result.cause->status, c.status) << c.name;
    if (!c.detail.empty()) {
      EXPECT_EQ(result.cause->detail, c.detail) << c.name;
    }
  }
}

TEST_F(FaultTest, InvalidUtf8WithoutACharsetIsAFailedExchange) {
  // Bytes the scenario's JSON text cannot hold: served by a GBK conversion
  // declared as nothing at all.
  serve(
      {{"ok", {{"CUST_NAME", "张三"}}}, {"charset", "gbk"}, {"content_type", "application/json"}});
  // In GBK 张 is the bytes D5 C5. UTF-8 would take D5 as the lead of a two-byte character, but C5
  // is no continuation byte, so the text cannot be decoded.
  QueryResult result = query_phone(*service_, kPhone, kCookie);
  EXPECT_FALSE(result.sign);
  EXPECT_EQ(result.res, kSessionExpired);
}

TEST_F(FaultTest, UnreachableServiceIsAFailedExchange) {
  serve({{"ok", nullptr}});
  // Stopped after serve() has built the client, which keeps the address of a port that is now
  // closed.
  sim->stop();
  QueryResult result = query_phone(*service_, kPhone, kCookie);
  EXPECT_FALSE(result.sign);
  EXPECT_EQ(result.res, kSessionExpired);
}

TEST_F(FaultTest, RedirectIsNotFollowed) {
  // The target would accept the same session and answer any number with a success, so following
  // the redirect would show as a true sign and not as another failure.
  sim::Simulator elsewhere(
      ordered_json{{"session", "S3CR3T"}, {"default", {{"phone", {{"ok", 1}}}}}});
  // A second loopback address, so the target differs from the first simulator in its host too.
  elsewhere.start("127.0.0.2");
  serve({{"fault", "redirect"},
         {"location", elsewhere.base_url() + "/sellstd_webapp/finedo/blocks/sBscUsrInfoQry"}});
  QueryResult result = query_phone(*service_, kPhone, kCookie);
  EXPECT_FALSE(result.sign);
  EXPECT_EQ(result.res, kSessionExpired);
  EXPECT_EQ(sim->requests().size(), 1u);
  EXPECT_TRUE(elsewhere.requests().empty());
  // Stricter than the empty request list: not even a connection without a request was opened.
  EXPECT_EQ(elsewhere.connection_count(), 0u);
}

// ---- the contract through the simulator -------------------------------------

// The pipeline over HTTP against the simulator, with a recording clock (the
// queries of a number share one kept-alive connection, as in a run).
class ContractThroughTheSimulator : public ServiceTest {
 protected:
  // Takes answers by endpoint, unlike serve(), and passes the short limits directly, so limits_
  // has no effect here. It must be called before process(), which dereferences service_.
  void serve_subscriber(const ordered_json& answers) {
    sim = std::make_unique<sim::Simulator>(testing::scenario_of({{kPhone, answers}}));
    sim->start();
    service_ = std::make_unique<HttpService>(ServiceAddress{sim->base_url(), true},
                                             testing::short_http_limits());
  }
  // Runs one number through the whole pipeline with the fake clock and console, so pauses are
  // recorded and output is captured for the checks that follow.
  NumberResult process() {
    const PipelineContext context{clock_, console_, *service_, nullptr};
    return get_res(kPhone, cookies_, "流量", "5G", "月享", context);
  }
  // Reduces the recorded targets to endpoint names in order of arrival, which shows both a
  // repeated query and the point where the pipeline stopped.
  std::vector<std::string> asked() const {
    std::vector<std::string> endpoints;
    for (const auto& request : sim->requests()) {
      endpoints.push_back(testing::endpoint_of(request.target));
    }
    return endpoints;
  }

  Cookies cookies_{{"JSESSIONID", testing::kSession}};
  testing::FakeClock clock_;
  testing::FakeConsole console_;
};

// The activity search meets its kept-alive connection reset once the
// request is in: libcurl would send it again on a fresh connection by
// itself; it goes out once, and the number is that query's failure.
TEST_F(ContractThroughTheSimulator, AQueryIsSentOnceWhenItsKeptAliveConnectionIsReset) {
  ordered_json answers = testing::good_subscriber();
  // The phone query before it succeeds and leaves its connection open, so this reset hits a reused
  // connection. That gives kBroken, where a reset on a first connection gives kEmptyReply.
  answers["activity"] = {{"fault", "reset"}};
  serve_subscriber(answers);

  const NumberResult result = process();

  // A resend would list activity twice, and going on after the failure would add means.
  EXPECT_EQ(asked(), (std::vector<std::string>{"phone", "activity"}));
  EXPECT_EQ(result.outcome, Outcome::kActivitySearchFailed);
  ASSERT_TRUE(result.cause);
  EXPECT_EQ(result.cause->kind, ExchangeFailure::Kind::kBroken);
  EXPECT_EQ(clock_.pauses(), std::vector<double>{1.6});
}

// An id_no beyond 64 bits goes back to the means listing as its digits.
TEST_F(ContractThroughTheSimulator, AValueBeyond64BitsIsSentBackAsItsText) {
  ordered_json answers = testing::good_subscriber();
  // Given as raw text so that the 23-digit id_no reaches the client digit for digit.
  answers["activity"] = {
      {"raw", R"({"fail":false,"resultdesc":"","object":[{"mkname":"5G流量月包","mkcaseid":"A1",)"
              R"("cust_group_id":"G1","channel_type":"01","id_no":22012345678901234567890}]})"}};
  serve_subscriber(answers);

  const NumberResult result = process();

  EXPECT_EQ(result.outcome, Outcome::kRowWritten);
  const auto requests = sim->requests();
  // An ASSERT, since requests[2] is read next. Index 2 is the means listing, after the phone query
  // and the activity search.
  ASSERT_EQ(requests.size(), 5u);
  // The closing brace in the pattern pins the end of the number: a quoted, rounded or lengthened
  // value would not match.
  EXPECT_NE(requests[2].body.find(R"("choose_id_no":22012345678901234567890})"), std::string::npos)
      << requests[2].body;
}

// An answer nested deeper than the reader takes is that number's failure,
// "the answer could not be read": no banner, no session pause.
TEST_F(ContractThroughTheSimulator, AnAnswerNestedTooDeepFailsTheNumberWithoutAPause) {
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  serve_subscriber({{"phone", {{"raw", R"({"fail":false,"object":)" + deep + "}"}}}});

  const NumberResult result = process();

  EXPECT_EQ(result.outcome, Outcome::kSubscriberQueryFailed);
  ASSERT_TRUE(result.cause);
  EXPECT_EQ(result.cause->kind, ExchangeFailure::Kind::kTooDeep);
  // The same single pause of 1.6 as after the broken activity search, so this failure adds none of
  // its own.
  EXPECT_EQ(clock_.pauses(), std::vector<double>{1.6});
  EXPECT_EQ(console_.out_text(), "");
  EXPECT_EQ(asked(), std::vector<std::string>{"phone"});
}

TEST_F(ServiceTest, ARunOfQueriesUsesOneConnection) {
  serve({{"body", {{"fail", false}, {"object", nullptr}}}});
  query_phone(*service_, kPhone, kCookie);
  query_activity(*service_, kPhone, "流量", kCookie);
  query_means(*service_, kPhone, kActivity, kCookie);
  query_means_detail(*service_, kPhone, kMeans, kCookie);
  // The answer has no jsondata, so the query throws, but after its exchange is complete: it still
  // counts as the fifth request and leaves the connection usable.
  EXPECT_THROW(query_details(*service_, kPhone, kCookie), ServiceAnswerError);
  EXPECT_EQ(sim->requests().size(), 5u);
  EXPECT_EQ(sim->connection_count(), 1u);
}

}  // namespace
}  // namespace offerscan
