// The HTTP layer: charset handling, the service address setting, and what the
// client puts on the wire, against the simulator on loopback.
#include "platform/http/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "platform/error.h"
#include "platform/os/interrupt.h"
#include "platform/text/charset.h"
#include "service/service_address.h"
#include "sim/simulator.h"
#include "support/short_http_limits.h"

namespace offerscan {
namespace {

using nlohmann::ordered_json;

// ---- charset ---------------------------------------------------------------

TEST(CharsetOf, FindsTheParameterWhereverAndHoweverItIsWritten) {
  // The expected charset is the parameter's value with quotes and surrounding spaces gone and its
  // case kept; an empty string means none was found. Names match whole but without regard to case:
  // "charsetx" and "xcharset" are passed over, so the last case yields "utf-8" and not "gbk".
  struct Case {
    const char* content_type;
    const char* charset;
  } cases[] = {
      {"application/json", ""},
      {"", ""},
      {"application/json;charset=UTF-8", "UTF-8"},
      {"application/json; Charset=\"gbk\"", "gbk"},
      {"text/html; boundary=x; CHARSET = GB18030 ; q=1", "GB18030"},
      {"application/json;charsetx=utf-8", ""},
      {"application/json;xcharset=gbk;charset=utf-8", "utf-8"},
  };
  for (const auto& c : cases) EXPECT_EQ(charset_of(c.content_type), c.charset) << c.content_type;
}

TEST(DecodeToUtf8, DecodesDeclaredCharsetsAndRefusesWhatDoesNotDecode) {
  // "张三" in GBK, and U+20000 as its four-byte GB18030 sequence.
  const std::string gbk_name = "\xD5\xC5\xC8\xFD";
  const std::string four_byte = "\x95\x32\x82\x36";
  struct Case {
    std::string body;
    const char* charset;
    // nullopt means the body was refused, which differs from an empty string: an empty body
    // decodes successfully to an empty one. With no charset declared, the body must already be
    // valid UTF-8 and comes back unchanged.
    std::optional<std::string> expected;
  } cases[] = {
      {gbk_name, "GBK", "张三"},
      {gbk_name, "GB18030", "张三"},
      {"{\"a\":\"张三\"}", "", "{\"a\":\"张三\"}"},
      {"{\"a\":\"张三\"}", "utf-8", "{\"a\":\"张三\"}"},
      {"", "", ""},
      {"\xD5\xC5", "", std::nullopt},       // GBK bytes with no charset declared
      {"\xC0\xAF", "utf-8", std::nullopt},  // overlong "/"
      {"\xED\xA0\x80", "", std::nullopt},   // a UTF-16 surrogate
      {"\xD5", "gbk", std::nullopt},        // cut off mid-character
      {"abc", "no-such-charset", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_to_utf8(c.body, c.charset), c.expected) << c.charset << " " << c.body;
  }
}

TEST(DecodeToUtf8, DecodesFourByteGb18030SequencesDeclaredAsGbk) {
  // Asked at run time because the answer depends on the system's converter. Without this skip the
  // test would fail on a system that handles two-byte GBK correctly but not the longer sequences.
  if (!decodes_four_byte_gb18030()) {
    GTEST_SKIP() << "this system lacks code page 54936 (GB18030), as Wine does; GBK still decodes";
  }
  const std::string gbk_name = "\xD5\xC5\xC8\xFD";
  const std::string four_byte = "\x95\x32\x82\x36";  // U+20000
  // Joining the two checks that lengths are told apart within one body: D5 C5 and C8 FD are
  // two-byte characters, then 95 32 82 36 is a single character. The label says only "gbk", yet
  // the longer form must decode.
  EXPECT_EQ(decode_to_utf8(gbk_name + four_byte, "gbk"), "张三𠀀");
  EXPECT_EQ(decode_to_utf8(four_byte, "GB18030"), "𠀀");
}

// ---- service address -------------------------------------------------------

TEST(ServiceAddress, TakesTheEnvironmentElseTheBuiltInAddress) {
  const ServiceAddress unset = service_address_from(nullptr, "http://built.in:9004/");
  // The url field keeps the address as given, trailing slash included; the slash goes only when
  // service_base_url builds the prefix that paths are appended to.
  EXPECT_EQ(unset.url, "http://built.in:9004/");
  EXPECT_FALSE(unset.from_environment);
  EXPECT_EQ(service_base_url(unset), "http://built.in:9004");
  // Set but empty counts as unset.
  const ServiceAddress blank = service_address_from("", "http://built.in:9004");
  EXPECT_EQ(blank.url, "http://built.in:9004");
  EXPECT_FALSE(blank.from_environment);

  // Just one trailing slash is removed, so "//" leaves "/". The scheme is accepted in upper case
  // and handed back as written, not lowered.
  struct Case {
    const char* value;
    const char* expected;
  } cases[] = {
      {"http://127.0.0.1:9004", "http://127.0.0.1:9004"},
      {"http://127.0.0.1:9004/", "http://127.0.0.1:9004"},
      {"https://service.example:8443//", "https://service.example:8443/"},
      {"HTTP://10.0.0.1", "HTTP://10.0.0.1"},
  };
  for (const auto& c : cases) {
    const ServiceAddress set = service_address_from(c.value, "http://built.in:9004");
    EXPECT_TRUE(set.from_environment) << c.value;
    EXPECT_EQ(service_base_url(set), c.expected) << c.value;
  }
}

TEST(ServiceAddress, RefusesWhatIsNotAnHttpUrlWithAHost) {
  const struct {
    const char* value;
    const char* reason;
  } cases[] = {
      {"ftp://x", "the scheme is not http or https"},
      {"not a url", "it is not a URL"},
      {"http://", "it is not a URL"},
      {"127.0.0.1:9004", "it is not a URL"},
      {"file:///etc", "the scheme is not http or https"},
  };
  for (const auto& c : cases) {
    try {
      // The flag is true, as for a value read from the environment, and the message expected below
      // names that variable.
      service_base_url({c.value, true});
      // Reached only when nothing was thrown. Without it, an accepted bad address would pass the
      // test silently, since the checks sit in the catch block.
      ADD_FAILURE() << c.value << " was accepted";
    } catch (const ConfigError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("OFFERSCAN_SERVICE_URL cannot be used: ") + c.reason)
          << c.value;
    }
  }
}

// ---- the client on the wire ------------------------------------------------

constexpr const char* kPath = "/sellstd_webapp/finedo/blocks/sBscUsrInfoQry";
// The number here is also the key in scenario_with, so the two must change together. The wire test
// compares the received body with this text byte for byte.
const std::string kBody = R"({"serviceno":"13800138000"})";
// The value equals the "session" of scenario_with; keep them the same.
const HttpCookies kCookies = {{"JSESSIONID", "S3CR3T"}};

// Wraps one phone answer into a whole scenario. An answer of {"ok", 1} ends up under phones,
// 13800138000, phone, and the reply carries that 1 as its "object".
ordered_json scenario_with(ordered_json phone_answer) {
  return {{"session", "S3CR3T"}, {"phones", {{"13800138000", {{"phone", phone_answer}}}}}};
}

// GoogleTest builds a new fixture for each test, so the simulator's request and connection counts
// start from zero and exact counts can be expected.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override { sim.start(); }
  // An interrupt request belongs to no client and outlasts the test that made it. Left set, it
  // would make exchanges in later tests throw InterruptedError.
  void TearDown() override { clear_interrupt(); }
  std::string url() const { return sim.base_url() + kPath; }

  sim::Simulator sim{scenario_with({{"ok", {{"CUST_NAME", "张三"}}}})};
};

TEST_F(HttpClientTest, PostSendsTheJsonBodyAndTheCookieHeaderAndNothingOfItsOwn) {
  HttpClient client;
  const HttpReply reply = client.post_json_reply(url(), kBody, kCookies);
  ASSERT_TRUE(reply.body) << reply.failure.detail;
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.content_type, "application/json;charset=UTF-8");
  EXPECT_EQ(ordered_json::parse(*reply.body)["object"]["CUST_NAME"], "张三");

  auto requests = sim.requests();
  // An assertion that stops the test, because the first element is read next.
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, kPath);
  EXPECT_EQ(r.body, kBody);
  EXPECT_EQ(r.headers.count("Cookie"), 1u);
  EXPECT_EQ(r.headers.find("Cookie")->second, "JSESSIONID=S3CR3T");
  EXPECT_EQ(r.headers.find("Content-Type")->second, "application/json");
  // An allowlist rather than a list of banned names, so that a header added by default, such as
  // User-Agent, fails the test without being foreseen here.
  for (const auto& [name, value] : r.headers) {
    EXPECT_TRUE(name == "Host" || name == "Accept" || name == "Content-Type" ||
                name == "Content-Length" || name == "Cookie")
        << "unexpected header " << name << ": " << value;
  }
}

TEST_F(HttpClientTest, GetSendsNoBodyAndNoContentType) {
  HttpClient client;
  // The reply is dropped on purpose: the checks are on what the simulator recorded, whatever it
  // answered to this path.
  client.get_reply(sim.base_url() + "/anything?phoneno=1", kCookies);
  auto requests = sim.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/anything?phoneno=1");
  EXPECT_EQ(requests[0].headers.count("Content-Type"), 0u);
  EXPECT_EQ(requests[0].headers.find("Cookie")->second, "JSESSIONID=S3CR3T");
}

TEST_F(HttpClientTest, OneConnectionServesEveryCall) {
  HttpClient client;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(client.post_json_reply(url(), kBody, kCookies).body);
  // The GET goes to another path with another method and must still share the connection of the
  // four POSTs, giving five requests over one connection.
  ASSERT_TRUE(client.get_reply(sim.base_url() + "/x", kCookies).body);
  EXPECT_EQ(sim.connection_count(), 1u);
  EXPECT_EQ(sim.requests().size(), 5u);
}

// A connection idle for a second or more is not reused: the service may have
// closed it meanwhile, and a request sent into it would be lost or sent twice.
TEST_F(HttpClientTest, AConnectionIdleForASecondIsNotReused) {
  HttpClient client;
  ASSERT_TRUE(client.post_json_reply(url(), kBody, kCookies).body);
  ASSERT_TRUE(client.post_json_reply(url(), kBody, kCookies).body);
  // Shows that reuse works when calls follow closely, so the second connection counted after the
  // pause can be put down to the idle time.
  EXPECT_EQ(sim.connection_count(), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_TRUE(client.post_json_reply(url(), kBody, kCookies).body);
  EXPECT_EQ(sim.connection_count(), 2u);
  EXPECT_EQ(sim.requests().size(), 3u);
}

// The wait for the answer is bounded by the whole exchange's time-out alone;
// the low-speed rule applies to a body that stalls once begun. With the
// short limits (6 s whole, 2 s low-speed window) the late answers stand for
// answers after 20 s and 30 s under the real ones (60 s, 15 s).
TEST_F(HttpClientTest, ALateAnswerIsTakenAndABodyThatStallsIsGivenUp) {
  const HttpLimits limits = testing::short_http_limits();
  // An empty failure means the answer must arrive. The delays of 2.5 s and 4 s outlast the 2 s
  // low-speed window but not the 6 s whole; 7 s outlasts both.
  const struct {
    const char* name;
    ordered_json answer;
    std::optional<FailureKind> failure;
  } cases[] = {
      {"answer after 2.5 s (20 s)", {{"ok", 1}, {"delay_ms", 2500}}, std::nullopt},
      {"answer after 4 s (30 s)", {{"ok", 1}, {"delay_ms", 4000}}, std::nullopt},
      {"a body of one byte a second", {{"fault", "drip"}}, FailureKind::kTimedOut},
      {"no answer within the whole time-out",
       {{"ok", 1}, {"delay_ms", 7000}},
       FailureKind::kTimedOut},
  };
  for (const auto& c : cases) {
    // A simulator for each case keeps the request count below at one per case and lets each have
    // its own answer.
    sim::Simulator slow(scenario_with(c.answer));
    slow.start();
    HttpClient client(limits);
    const auto start = std::chrono::steady_clock::now();
    const HttpReply reply = client.post_json_reply(slow.base_url() + kPath, kBody, kCookies);
    const auto took = std::chrono::steady_clock::now() - start;
    if (!c.failure) {
      ASSERT_TRUE(reply.body) << c.name << ": " << reply.failure.detail;
      EXPECT_EQ(ordered_json::parse(*reply.body)["object"], 1) << c.name;
    } else {
      EXPECT_FALSE(reply.body) << c.name;
      EXPECT_EQ(reply.failure.kind, *c.failure) << c.name << ": " << reply.failure.detail;
      // With a 6 s whole time-out the bound is 7 s, which leaves one second of slack for a busy
      // machine.
      EXPECT_LT(took, std::chrono::milliseconds(limits.total_timeout_ms + 1000)) << c.name;
    }
    // Holds for the failed cases too: an exchange that timed out is not sent again.
    EXPECT_EQ(slow.requests().size(), 1u) << c.name;
    slow.stop();
  }
}

// A bare connection: made, or refused, and nothing is sent either way.
TEST_F(HttpClientTest, AProbeConnectsAndSendsNothing) {
  HttpClient client(testing::short_http_limits());
  EXPECT_EQ(client.probe(sim.base_url() + "/"), std::nullopt);
  // The server counts a connection on its own thread, which may come to it
  // after the probe has returned.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The deadline turns a connection that is never counted into a failed expectation below instead
  // of a hang.
  while (sim.connection_count() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(sim.connection_count(), 1u);
  EXPECT_TRUE(sim.requests().empty());

  sim::Simulator gone(scenario_with({{"ok", 1}}));
  gone.start();
  // Taken while the simulator runs, so the address names a port that was just in use; once
  // stopped, nothing listens there and the connection is refused.
  const std::string address = gone.base_url() + "/";
  gone.stop();
  const std::optional<HttpFailure> refused = client.probe(address);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind, FailureKind::kRefused) << refused->detail;

  // The system's resolver may take seconds to say a name does not exist when
  // it is busy; the short connect time-out would make that a time-out.
  HttpClient patient;
  // The .invalid top-level domain is reserved and never resolves, so the outcome does not depend
  // on who has registered what.
  const std::optional<HttpFailure> unknown = patient.probe("http://no-such-host.invalid:9004/");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->kind, FailureKind::kNoSuchHost) << unknown->detail;
}

TEST_F(HttpClientTest, RefusesControlCharactersInTheCookieBeforeSendingAnything) {
  HttpClient client;
  // CR LF would end the Cookie line and start a header of the value's own. The value with a NUL is
  // built with an explicit length of 4, since a plain literal would stop at "S3".
  const std::string values[] = {"S3CR3T\r\nX-Injected: 1", "S3CR3T\n",  "S3\tCR3T", "S3\x01",
                                std::string("S3\0T", 4),   "S3CR3T\x7F"};
  for (const auto& value : values) {
    try {
      client.post_json_reply(url(), kBody, {{"JSESSIONID", value}});
      ADD_FAILURE() << "accepted a value with a control character";
    } catch (const ConfigError& e) {
      std::string message = e.what();
      // "S3" begins each of the values, so one search shows whether the message gives away any
      // part of the secret's start.
      EXPECT_EQ(message.find("S3"), std::string::npos) << "the message shows the value";
      EXPECT_EQ(message.find('\n'), std::string::npos);
    }
  }
  // The cookie's name is checked as well as its value, and on GET as well as on POST.
  EXPECT_THROW(client.get_reply(url(), {{"JSESSION\nID", "v"}}), ConfigError);
  EXPECT_TRUE(sim.requests().empty());
  EXPECT_EQ(sim.connection_count(), 0u);
}

TEST_F(HttpClientTest, BodyOverTheCapIsAFailedExchange) {
  sim::Simulator big(scenario_with({{"fault", "endless"}}));
  big.start();
  HttpLimits limits;
  // The cap is 262,144 bytes; the other limits keep their defaults. The simulator's body has no
  // end, so the client itself must stop reading, and it returns no body rather than a cut one.
  limits.max_body_bytes = 256 * 1024;
  HttpClient client(limits);
  const HttpReply reply = client.post_json_reply(big.base_url() + kPath, kBody, kCookies);
  EXPECT_FALSE(reply.body);
  EXPECT_EQ(reply.failure.kind, FailureKind::kTooLarge) << reply.failure.detail;
}

TEST_F(HttpClientTest, InterruptEndsAWaitingExchangeWithInterruptedError) {
  sim::Simulator slow(scenario_with({{"ok", nullptr}, {"delay_ms", 20'000}}));
  slow.start();
  HttpClient client;
  // The request comes from a second thread because the exchange blocks this one. The 300 ms let
  // the exchange reach its wait, far short of the 20 s the answer takes.
  std::thread presser([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    request_interrupt();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(client.post_json_reply(slow.base_url() + kPath, kBody, kCookies), InterruptedError);
  // Must be joined before the thread object is destroyed, or the program terminates. EXPECT_THROW
  // does not leave the test on failure, so this line is reached either way.
  presser.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  slow.stop();
}

TEST_F(HttpClientTest, AnInterruptAlreadyRequestedSendsNothing) {
  // Made before the client exists, so the client must look at the standing request before it
  // sends, not only react to one that arrives during a wait.
  request_interrupt();
  HttpClient client;
  EXPECT_THROW(client.post_json_reply(url(), kBody, kCookies), InterruptedError);
  EXPECT_TRUE(sim.requests().empty());
}

}  // namespace
}  // namespace offerscan
