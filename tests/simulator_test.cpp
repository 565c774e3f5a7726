// The simulator answers over real loopback HTTP as its scenario says, records
// what it received, and never keeps a client or stop() waiting on a fault.
#include "sim/simulator.h"

#include <httplib.h>
#include <iconv.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace offerscan::sim {
namespace {

using Json = nlohmann::ordered_json;

// The paths are written out here and not taken from the simulator, so a path changed on one side
// alone makes these tests fail.
constexpr const char* phone_path = "/sellstd_webapp/finedo/blocks/sBscUsrInfoQry";
constexpr const char* activity_path = "/sellstd_webapp/finedo/hxx/market/fuzzyMkcaseQry";
constexpr const char* means_path = "/sellstd_webapp/finedo/hxx/market/queryMkcaseWay";
constexpr const char* detail_path = "/sellstd_webapp/finedo/hxx/market/queryMkcaseWayDetail";
constexpr const char* details_path = "/sellstd_webapp/finedo/personalhomepage/queryPersonal";
// The value matches the "session" in the scenarios below; ask() sends it unless a test passes
// another cookie.
constexpr const char* session_cookie = "JSESSIONID=S3CR3T";

// Lets a test read a converted body back. On bytes that are not valid in the charset it returns a
// marker such as <not GBK>, which is not JSON, so the parse that follows fails too.
std::string to_utf8(const std::string& bytes, const char* charset) {
  iconv_t cd = iconv_open("UTF-8", charset);
  // No character takes more than four bytes in UTF-8 and each uses at least one input byte, so
  // four times the input always has room; the extra four keep the buffer from being empty.
  std::string out(bytes.size() * 4 + 4, '\0');
  // iconv takes a non-const pointer to its input but only reads through it.
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char* o = out.data();
  std::size_t out_left = out.size();
  const std::size_t rc = iconv(cd, &in, &in_left, &o, &out_left);
  iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1)) return "<not " + std::string(charset) + ">";
  // iconv lowers out_left by what it wrote. The four GBK bytes of 张伟 get a buffer of 20, six bytes
  // are written, 14 are left, and the string is cut to 6.
  out.resize(out.size() - out_left);
  return out;
}

class SimulatorTest : public ::testing::Test {
 protected:
  // Must come first in a test: it starts the simulator and builds the client on the address that
  // start() gave it.
  void serve(Json scenario) {
    sim_ = std::make_unique<Simulator>(std::move(scenario));
    sim_->start();
    client_ = std::make_unique<httplib::Client>(sim_->base_url());
    client_->set_keep_alive(true);  // as the tool's client does
    // In seconds; the test of stalled answers replaces it with a much shorter one.
    client_->set_read_timeout(5);
  }

  // One request as the tool sends it: the phone number under the endpoint's
  // member, the session cookie unless another Cookie header is given.
  httplib::Result ask(const std::string& path, const std::string& phone,
                      const std::string& cookie = session_cookie) {
    const httplib::Headers headers{{"Cookie", cookie}};
    // The profile endpoint is a GET, and the number goes into the query as given. A caller who
    // wants a space in it passes %20.
    if (path == details_path) {
      return client_->Get(path + "?phoneno=" + phone, headers);
    }
    // The endpoints name the number differently; the means listing and the means detail both use
    // "phone".
    const char* member = path == phone_path      ? "serviceno"
                         : path == activity_path ? "phone_no"
                                                 : "phone";
    return client_->Post(path, headers, Json{{member, phone}}.dump(), "application/json");
  }

  // Declared before the client, and so destroyed after it.
  std::unique_ptr<Simulator> sim_;
  std::unique_ptr<httplib::Client> client_;
};

struct AnswerCase {
  const char* name;
  const char* path;
  const char* answer;  // the scenario's ANSWER, as JSON text; null: number not listed
  int status;
  // Empty when the answer has no such header, for get_header_value() then returns an empty string.
  std::string content_type;
  std::string body;  // exact body; for the login page its first line
};

TEST_F(SimulatorTest, EachAnswerKindSendsItsStatusTypeAndBody) {
  const std::string json = "application/json;charset=UTF-8";
  const std::vector<AnswerCase> cases = {
      {"ok", phone_path, R"({"ok":{"CUST_NAME":"张伟","CUR_FEE":12345}})", 200, json,
       R"({"fail":false,"resultdesc":"","object":{"CUST_NAME":"张伟","CUR_FEE":12345}})"},
      {"ok_null", detail_path, R"({"ok":null})", 200, json,
       R"({"fail":false,"resultdesc":"","object":null})"},
      {"ok_details", details_path, R"({"ok":[{"user_status_name":"正常"}]})", 200, json,
       R"({"jsondata":{"retVal":{"resultcode":"0000","resultlist":[{"user_status_name":"正常"}]}}})"},
      {"fail", means_path, R"({"fail":"营销方式查询失败"})", 200, json,
       R"({"fail":true,"resultdesc":"营销方式查询失败"})"},
      {"resultcode", details_path, R"({"resultcode":"0002","resultlist":[{"a":1}]})", 200, json,
       R"({"jsondata":{"retVal":{"resultcode":"0002","resultlist":[{"a":1}]}}})"},
      {"body_with_status", activity_path, R"({"body":{"fail":0,"object":[]},"status":500})", 500,
       json, R"({"fail":0,"object":[]})"},
      {"raw_typed", phone_path, R"({"raw":"{\"fail\":fals","content_type":"text/plain"})", 200,
       "text/plain", R"({"fail":fals)"},
      {"login_page", phone_path, R"({"fault":"login_page"})", 200, "text/html;charset=UTF-8",
       "<!DOCTYPE html>"},
      {"empty", means_path, R"({"fault":"empty"})", 200, "", ""},
      {"redirect", phone_path, R"({"fault":"redirect"})", 302, "", ""},
      {"unknown_post", activity_path, nullptr, 200, json,
       R"({"fail":true,"resultdesc":"未查询到用户信息"})"},
      {"unknown_details", details_path, nullptr, 200, json,
       R"({"jsondata":{"retVal":{"resultcode":"0002","resultlist":[]}}})"},
  };
  Json scenario{{"session", "S3CR3T"}, {"phones", Json::object()}};
  // Each case gets a number of its own, made from its index, so two cases on one endpoint do not
  // overwrite each other: case 0 is 13800000000 and case 6, on the same endpoint, is 13800000006.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Left out of the scenario on purpose, so that the number is unknown when it is asked for
    // below.
    if (cases[i].answer == nullptr) continue;
    // The conversion to std::string makes this compare the text; two const char pointers would be
    // compared by address.
    const std::string key = cases[i].path == std::string(phone_path)      ? "phone"
                            : cases[i].path == std::string(activity_path) ? "activity"
                            : cases[i].path == std::string(means_path)    ? "means"
                            : cases[i].path == std::string(detail_path)   ? "means_detail"
                                                                          : "details";
    scenario["phones"]["1380000000" + std::to_string(i)][key] = Json::parse(cases[i].answer);
  }
  serve(scenario);

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const AnswerCase& c = cases[i];
    SCOPED_TRACE(c.name);
    const auto res = ask(c.path, "1380000000" + std::to_string(i));
    // Fatal, because the result holds no response to look into when the exchange failed.
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->get_header_value("Content-Type"), c.content_type);
    // The rest of the page is not part of what is promised here, so only its first line is
    // compared.
    if (std::string(c.name) == "login_page") {
      EXPECT_EQ(res->body.substr(0, c.body.size()), c.body);
    } else {
      EXPECT_EQ(res->body, c.body);
    }
  }
}

TEST_F(SimulatorTest, RedirectPointsAtTheLoginPageOrTheGivenLocation) {
  serve({{"session", "S3CR3T"},
         {"phones",
          {{"1", {{"phone", {{"fault", "redirect"}}}}},
           {"2", {{"phone", {{"fault", "redirect"}, {"location", "http://127.0.0.2/x"}}}}}}}});
  // The client does not follow redirects unless told to, so the 302 itself is what comes back and
  // its Location can be read.
  const auto to_login = ask(phone_path, "1");
  ASSERT_TRUE(to_login);
  const std::string login = to_login->get_header_value("Location");
  EXPECT_EQ(ask(phone_path, "2")->get_header_value("Location"), "http://127.0.0.2/x");

  // Asked for without any cookie: the login page has to be reachable for someone who has no
  // session.
  const auto page = client_->Get(login);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<html>"), std::string::npos);
}

TEST_F(SimulatorTest, HugeIsAValidSuccessOfExactlyTheGivenSize) {
  serve({{"session", "S3CR3T"},
         {"phones",
          {{"1",
            {{"phone", {{"fault", "huge"}, {"size", 300000}}},
             {"details", {{"fault", "huge"}, {"size", 5000}}}}}}}});
  const auto post = ask(phone_path, "1");
  ASSERT_TRUE(post);
  // The size counts the whole body, envelope included, and not just the filling. The body must
  // still parse as a success.
  EXPECT_EQ(post->body.size(), 300000u);
  EXPECT_EQ(Json::parse(post->body)["fail"], false);

  // The profile endpoint has its own envelope around the filling, so the exact size is checked
  // there separately.
  const auto get = ask(details_path, "1");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->body.size(), 5000u);
  EXPECT_EQ(Json::parse(get->body)["jsondata"]["retVal"]["resultcode"], "0000");
}

TEST_F(SimulatorTest, OnlyTheSessionCookieAndAJsonObjectBodyGetJson) {
  serve({{"session", "S3CR3T"}, {"phones", {{"1", {{"phone", {{"ok", 1}}}}}}}});
  const struct {
    std::string cookie;
    // Whether JSON is expected; otherwise the login page. The cookie is matched by whole name and
    // whole value: it is found between others, but a longer value or a longer name is refused.
    bool json;
  } cases[] = {
      {"JSESSIONID=S3CR3T", true},   {"a=1; JSESSIONID=S3CR3T; b=2", true},
      {"JSESSIONID=WRONG", false},   {"JSESSIONID=S3CR3TX", false},
      {"XJSESSIONID=S3CR3T", false}, {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cookie);
    const auto res = ask(phone_path, "1", c.cookie);
    ASSERT_TRUE(res);
    // The login page comes with 200 as well, so the status cannot tell the two apart and the
    // content type has to.
    EXPECT_EQ(res->status, 200);
    // rfind() with position 0 can match only at the start, which makes this a test for the prefix.
    EXPECT_EQ(res->get_header_value("Content-Type").rfind("application/json", 0) == 0, c.json);
  }

  // The last body is valid JSON and holds a number, yet it is a string and not an object, so it
  // gets the login page like the others.
  for (const std::string body : {"[]", "not json", "", R"("13800138000")"}) {
    SCOPED_TRACE(body);
    const auto res =
        client_->Post(phone_path, {{"Cookie", session_cookie}}, body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html;charset=UTF-8");
  }

  // A number sent as a JSON number is not the listed text.
  const auto numeric = client_->Post(phone_path, {{"Cookie", session_cookie}}, R"({"serviceno":1})",
                                     "application/json");
  ASSERT_TRUE(numeric);
  // This body is an object, so it passes the check above and gets the JSON answer for an unknown
  // number, not the login page.
  EXPECT_EQ(Json::parse(numeric->body)["fail"], true);
}

TEST_F(SimulatorTest, AfterExpiryEveryAnswerIsTheLoginPage) {
  // The limit counts requests over all endpoints: one subscriber query and one profile query use
  // up the two. The default answers any number that is not listed.
  serve({{"session", "S3CR3T"},
         {"expire_after", 2},
         {"default", {{"phone", {{"ok", 1}}}, {"details", {{"ok", Json::array({1})}}}}}});
  EXPECT_EQ(ask(phone_path, "1")->get_header_value("Content-Type"),
            "application/json;charset=UTF-8");
  EXPECT_EQ(ask(details_path, "2")->get_header_value("Content-Type"),
            "application/json;charset=UTF-8");
  // Both endpoints are tried after expiry, and the first one twice, to show that the state lasts.
  for (const char* path : {phone_path, details_path, phone_path}) {
    EXPECT_EQ(ask(path, "1")->get_header_value("Content-Type"), "text/html;charset=UTF-8") << path;
  }
}

// A session renewed in the browser: its value is accepted before and after
// expiry; the old one gets the login page after it, any other one always.
TEST_F(SimulatorTest, RenewedSessionIsAcceptedAfterExpiry) {
  serve({{"session", "S3CR3T"},
         {"renewed_session", "N3W"},
         {"expire_after", 1},
         {"default", {{"phone", {{"ok", 1}}}}}});
  // The order matters, as the first request uses up the one that expire_after allows. The old
  // session then gets the login page, the renewed one still gets JSON, and an unknown one is
  // refused.
  const struct {
    const char* cookie;
    const char* type;
  } asked[] = {
      {"JSESSIONID=N3W", "application/json;charset=UTF-8"},
      {"JSESSIONID=S3CR3T", "text/html;charset=UTF-8"},
      {"JSESSIONID=N3W", "application/json;charset=UTF-8"},
      {"JSESSIONID=OTHER", "text/html;charset=UTF-8"},
  };
  for (const auto& a : asked) {
    EXPECT_EQ(ask(phone_path, "1", a.cookie)->get_header_value("Content-Type"), a.type) << a.cookie;
  }
}

TEST_F(SimulatorTest, RecordsEachRequestAsSentAndCountsConnections) {
  // No numbers are listed: what a request is answered with makes no difference to its being
  // recorded.
  serve({{"session", "S3CR3T"}});
  // The spaces in the number and the 19-digit id would show any trimming or rewriting, since the
  // body is compared byte for byte.
  const std::string body =
      R"({"phone":" 138 ","choose_act_id":300218,"choose_id_no":2201234567890123456})";
  ASSERT_TRUE(
      client_->Post(means_path, {{"Cookie", "JSESSIONID=S3CR3T"}}, body, "application/json"));
  ASSERT_TRUE(ask(details_path, "138%2000"));
  // A separate client, so that a second connection is opened; its path is no endpoint at all and
  // must be recorded too.
  httplib::Client second(sim_->base_url());
  ASSERT_TRUE(second.Get("/elsewhere"));

  const auto requests = sim_->requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, means_path);
  EXPECT_EQ(requests[0].body, body);
  EXPECT_EQ(requests[0].headers.count("Cookie"), 1u);
  EXPECT_EQ(requests[0].headers.find("Cookie")->second, "JSESSIONID=S3CR3T");
  // The HTTP library adds this entry to a request's headers by itself. The client did not send it,
  // so the record must not show it.
  EXPECT_EQ(requests[0].headers.count("REMOTE_ADDR"), 0u);
  EXPECT_EQ(requests[1].method, "GET");
  // The target keeps its escapes, although the simulator decodes the number to look it up.
  EXPECT_EQ(requests[1].target, std::string(details_path) + "?phoneno=138%2000");
  EXPECT_EQ(requests[1].body, "");
  EXPECT_EQ(requests[2].target, "/elsewhere");
  // The first client kept its connection for both requests.
  EXPECT_EQ(sim_->connection_count(), 2u);

  sim_->clear_requests();
  EXPECT_TRUE(sim_->requests().empty());
}

TEST_F(SimulatorTest, DetailsTakesTheDecodedPhoneParameter) {
  // The scenario lists the number with a real space. The request says 138%2000, where %20 is the
  // space and 00 follows it, so only the decoded value finds the entry.
  serve(
      {{"session", "S3CR3T"}, {"phones", {{"138 00", {{"details", {{"ok", Json::array({7})}}}}}}}});
  const auto res = ask(details_path, "138%2000");
  ASSERT_TRUE(res);
  EXPECT_EQ(Json::parse(res->body)["jsondata"]["retVal"]["resultlist"][0], 7);
}

TEST_F(SimulatorTest, CharsetConvertsTheBodyAndDeclaresIt) {
  const Json record{{"CUST_NAME", "张伟"}, {"PROD_PRC_NAME", "5G畅享套餐129元"}};
  const Json rare{{"CUST_NAME", "\xF0\xA0\x80\x80"}};  // U+20000: four bytes in GB18030
  serve({{"session", "S3CR3T"},
         {"phones",
          {{"1", {{"phone", {{"ok", record}, {"charset", "gbk"}}}}},
           {"2", {{"phone", {{"ok", rare}, {"charset", "gb18030"}}}}}}}});

  const auto gbk = ask(phone_path, "1");
  ASSERT_TRUE(gbk);
  EXPECT_EQ(gbk->get_header_value("Content-Type"), "application/json;charset=GBK");
  // The UTF-8 bytes of the name must be gone; a body that was only labelled as GBK would still
  // contain them.
  EXPECT_EQ(gbk->body.find("张伟"), std::string::npos);
  EXPECT_EQ(Json::parse(to_utf8(gbk->body, "GBK"))["object"], record);

  const auto gb18030 = ask(phone_path, "2");
  ASSERT_TRUE(gb18030);
  EXPECT_EQ(gb18030->get_header_value("Content-Type"), "application/json;charset=GB18030");
  EXPECT_EQ(Json::parse(to_utf8(gb18030->body, "GB18030"))["object"], rare);

  // U+20000 has no GBK form. The scenario is refused when the simulator is built, before any
  // client could ask for that answer.
  EXPECT_THROW(
      Simulator(Json{{"phones", {{"2", {{"phone", {{"ok", rare}, {"charset", "gbk"}}}}}}}}),
      std::invalid_argument);
}

// Each fault leaves a client that gives up with an error, and the simulator
// stops without waiting for the fault to play out.
TEST_F(SimulatorTest, StalledAnswersEndWhenTheClientGivesUpOrOnStop) {
  serve({{"session", "S3CR3T"},
         {"phones",
          {{"1",
            {{"phone", {{"fault", "reset"}}},
             {"activity", {{"fault", "drip"}}},
             {"means", {{"ok", 1}, {"delay_ms", 60000}}},
             {"details", {{"fault", "endless"}}}}}}}});
  // Zero seconds and 300,000 microseconds, so 0.3 s: far less than the 60 s delay of the means
  // answer below.
  client_->set_read_timeout(0, 300000);

  const auto reset = ask(phone_path, "1");
  EXPECT_FALSE(reset);
  EXPECT_EQ(sim_->requests().size(), 1u);  // received, then dropped unanswered
  EXPECT_FALSE(ask(activity_path, "1"));
  EXPECT_FALSE(ask(means_path, "1"));

  std::size_t received = 0;
  // Read through a receiver, because this body has no end and could not be collected whole.
  // Returning false once a million bytes are in cancels the transfer, which the client reports as
  // an error.
  const auto endless = client_->Get(std::string(details_path) + "?phoneno=1",
                                    {{"Cookie", session_cookie}}, [&](const char*, std::size_t n) {
                                      received += n;
                                      return received < 1000000;
                                    });
  EXPECT_FALSE(endless);
  // Shows that the transfer ended because the receiver had enough, and not because the simulator
  // broke off early.
  EXPECT_GE(received, 1000000u);

  // A client still waiting on a drip when the simulator stops.
  std::thread waiting([url = sim_->base_url()] {
    // A client of its own, as this runs in another thread; the address is copied into the lambda
    // before the thread starts.
    httplib::Client patient(url);
    // Much longer than the test should take, so that it is stop() that ends this wait.
    patient.set_read_timeout(120);
    EXPECT_FALSE(patient.Post(activity_path, {{"Cookie", session_cookie}}, R"({"phone_no":"1"})",
                              "application/json"));
  });
  while (sim_->requests().size() < 5) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Four requests were recorded before the thread started, so the fifth is the thread's own.
  // Waiting for it above makes sure that stop() meets a request in progress.
  sim_->stop();
  // Comes after stop(), which is what releases the thread; joined earlier, it would wait on the
  // dripping answer.
  waiting.join();
}

TEST(SimulatorScenario, MalformedScenariosAreRefusedNamingTheMember) {
  const struct {
    const char* scenario;
    // A part of the expected message. Members are named by their path, with the phone number in
    // quotes, as in phones."1".means.fault.
    const char* message;
  } cases[] = {
      {R"([])", "top level"},
      {R"({"sesion":"x"})", "sesion: unknown member"},
      {R"({"expire_after":-1})", "expire_after"},
      {R"({"phones":{"1":{"meens":{"ok":1}}}})", R"(phones."1".meens: unknown endpoint)"},
      {R"({"phones":{"1":{"means":{"fault":"bogus"}}}})",
       R"(phones."1".means.fault: unknown fault "bogus")"},
      {R"({"phones":{"1":{"phone":{"ok":1,"fail":"x"}}}})",
       R"(phones."1".phone: needs exactly one)"},
      {R"({"phones":{"1":{"details":{"fail":"x"}}}})", R"(phones."1".details)"},
      {R"({"default":{"phone":{"ok":1,"delay_ms":"5"}}})", "default.phone.delay_ms"},
      {R"({"default":{"phone":{"ok":1,"charset":"no-such-charset"}}})", "default.phone.charset"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    try {
      // Each text is valid JSON, so the parse succeeds and the refusal has to come from the
      // constructor.
      Simulator sim(Json::parse(c.scenario));
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(SimulatorScenario, FromFileNamesTheFileAndTheReason) {
  const auto dir = std::filesystem::temp_directory_path() / "offerscan_simulator_test";
  std::filesystem::create_directories(dir);
  const auto bad = (dir / "bad.json").string();
  // The temporary stream is closed at the end of this statement, so the broken text is on disk
  // before it is read.
  std::ofstream(bad) << "{\"session\": ";
  const auto missing = (dir / "missing.json").string();
  for (const auto& [path, reason] : {std::pair{bad, "not JSON"}, {missing, "cannot be opened"}}) {
    try {
      Simulator::from_file(path);
      ADD_FAILURE() << path << " accepted";
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      // A user may have several scenario files, so both the path and the reason have to be in the
      // message.
      EXPECT_NE(what.find(path), std::string::npos) << what;
      EXPECT_NE(what.find(reason), std::string::npos) << what;
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(SimulatorStart, ListensOnLoopbackOnly) {
  Simulator sim(Json::object());
  // A refused address leaves the object usable: the same simulator is started properly below.
  EXPECT_THROW(sim.start("0.0.0.0"), std::invalid_argument);
  EXPECT_THROW(sim.start("192.168.1.1"), std::invalid_argument);
  // Port 0 lets the system pick a free port. start() returns the one it got, and base_url() has to
  // show that number and not 0.
  const int port = sim.start("127.0.0.1", 0);
  EXPECT_GT(port, 0);
  EXPECT_EQ(sim.base_url(), "http://127.0.0.1:" + std::to_string(port));
}

#ifdef OFFERSCAN_BINARY_DIR
struct ProgramRun {
  // The program's exit code, or -1 when it did not end by exiting, for instance because of a
  // signal.
  int status;
  std::string output;
};

// Runs offerscan-sim through the shell and waits for it to end, so it suits only arguments that
// make the program finish by itself; a simulator that went on serving would block the test.
ProgramRun run_program(const std::string& args) {
  // popen() reads standard output alone, so standard error is joined to it; the refusals can then
  // be checked wherever they are printed.
  const std::string command =
      std::string(OFFERSCAN_BINARY_DIR) + "/offerscan-sim " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[4096];
  while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  // pclose() waits for the program and returns a wait status, not the exit code, which the macros
  // below take out of it. The output has been read to its end by then, so the program is not stuck
  // on a full pipe.
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(SimulatorProgram, HelpAndRefusals) {
  const ProgramRun help = run_program("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("usage: offerscan-sim"), std::string::npos);

  const ProgramRun missing = run_program("--port 0 --scenario /nonexistent/scenario.json");
  EXPECT_EQ(missing.status, 2);
  // The whole output is compared: one line with the program's name, the file and the reason, and
  // nothing else.
  EXPECT_EQ(missing.output,
            "offerscan-sim: scenario file /nonexistent/scenario.json: cannot be opened\n");

  // The address is refused by the program as it is by start(), with the same exit code as the
  // missing scenario file.
  const ProgramRun wide_open = run_program("--host 0.0.0.0");
  EXPECT_EQ(wide_open.status, 2);
  EXPECT_NE(wide_open.output.find("not a loopback address"), std::string::npos);
}
#endif

}  // namespace
}  // namespace offerscan::sim
