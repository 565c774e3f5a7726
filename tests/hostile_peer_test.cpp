// Peers that break the exchange in ways the service tests do not: a body cut
// short of its Content-Length, refusals by status, a 60 MB answer, and a
// control character in a name that must reach the result cell. Every case
// runs with a canary session value and a second listener on 127.0.0.2 that
// must never be reached; each must end within its time-out plus 2 s without
// the process's peak memory growing by more than a bounded amount.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "batch/pipeline.h"
#include "batch/result_workbook.h"
#include "platform/http/http_client.h"
#include "service/exchange.h"
#include "service/http_service.h"
#include "sim/simulator.h"
#include "support/fake_clock.h"
#include "support/fake_console.h"
#include "support/scratch_dir.h"
#include "support/short_http_limits.h"
#include "support/spreadsheet_readback.h"
#include "support/subscriber_scenarios.h"

namespace offerscan {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr const char* kPhone = "13800000001";
const Cookies kCanary = {{"JSESSIONID", testing::kSession}};

long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// A listener that answers one connection with fixed bytes and closes it:
// for replies no HTTP server library would send.
class RawPeer {
 public:
  explicit RawPeer(std::string reply) : reply_(std::move(reply)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(fd_, 4);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      const int connection = ::accept(fd_, nullptr, nullptr);
      if (connection < 0) return;
      // The request is small; what arrives in the first read is enough.
      char request[65536];
      (void)::recv(connection, request, sizeof request, 0);
      (void)::send(connection, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      ::close(connection);
    });
  }
  ~RawPeer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  std::string reply_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

class HostilePeer : public ::testing::Test {
 protected:
  void SetUp() override { elsewhere_.start("127.0.0.2"); }
  void TearDown() override {
    EXPECT_EQ(elsewhere_.connection_count(), 0u) << "the other listener was reached";
  }

  // Points the address at a simulator answering the subscriber query of
  // kPhone with `answer`.
  void serve(const ordered_json& answer) {
    sim_ = std::make_unique<sim::Simulator>(testing::scenario_of({{kPhone, {{"phone", answer}}}}));
    sim_->start();
    address_ = sim_->base_url();
  }

  // The service over HTTP at the address, with the short limits.
  HttpService service() const { return HttpService({address_, true}, limits_); }

  std::chrono::milliseconds bound() const {
    return std::chrono::milliseconds(limits_.total_timeout_ms) + 2s;
  }

  std::string address_;
  const HttpLimits limits_ = testing::short_http_limits();
  sim::Simulator elsewhere_{ordered_json{{"default", {{"phone", {{"ok", 1}}}}}}};
  std::unique_ptr<sim::Simulator> sim_;
};

TEST_F(HostilePeer, EachBrokenAnswerResolvesToItsOutcomeInTimeAndBoundedMemory) {
  const std::string login_page = "<html><body><form action=\"/login\"></form></body></html>";
  struct Case {
    const char* name;
    std::function<void()> setup;
    bool sign;
    ordered_json res;
  } cases[] = {
      {"body shorter than its Content-Length, then closed",
       [&] {
         // What arrived is a whole JSON answer: only the length tells it is cut.
         static std::unique_ptr<RawPeer> peer;
         peer = std::make_unique<RawPeer>(
             "HTTP/1.1 200 OK\r\nContent-Type: application/json;charset=UTF-8\r\n"
             "Content-Length: 100\r\n\r\n{\"fail\":false,\"object\":1}");
         address_ = peer->base_url();
       },
       false, kSessionExpired},
      {"401 with the login page",
       [&] {
         serve({{"raw", login_page}, {"status", 401}, {"content_type", "text/html"}});
       },
       false, kSessionExpired},
      {"403 with the login page",
       [&] {
         serve({{"raw", login_page}, {"status", 403}, {"content_type", "text/html"}});
       },
       false, kSessionExpired},
      {"403 with the service's envelope",
       [&] {
         serve({{"fail", "无权限"}, {"status", 403}});
       },
       false, "无权限"},
      {"60 MB answer",
       [&] {
         serve({{"fault", "huge"}, {"size", 60'000'000}});
       },
       false, kSessionExpired},
      {"302 to the other listener",
       [&] {
         serve({{"fault", "redirect"},
                {"location", elsewhere_.base_url() + "/sellstd_webapp/finedo/blocks/x"}});
       },
       false, kSessionExpired},
      {"one byte a second",
       [&] {
         serve({{"fault", "drip"}});
       },
       false, kSessionExpired},
      {"endless chunked body",
       [&] {
         serve({{"fault", "endless"}});
       },
       false, kSessionExpired},
  };
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  std::ostringstream results;
  for (const auto& c : cases) {
    c.setup();
    const long peak_before = peak_rss_kib();
    const auto start = std::chrono::steady_clock::now();
    QueryResult result;
    try {
      HttpService http = service();
      result = query_phone(http, kPhone, kCanary);
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.name << ": " << e.what();
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.sign, c.sign) << c.name;
    EXPECT_EQ(result.res, c.res) << c.name;
    EXPECT_LT(took, bound()) << c.name;
    EXPECT_LT(peak_rss_kib() - peak_before, 16 * 1024) << c.name << ": peak memory grew";
    results << c.name << ": " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
            << " ms\n";
    results << result.res.dump() << "\n";
    sim_.reset();
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.find(testing::kSession), std::string::npos);
  EXPECT_EQ(err.find(testing::kSession), std::string::npos);
  EXPECT_EQ(results.str().find(testing::kSession), std::string::npos);
  // What the cases printed, the failures included, once the capture is over.
  std::printf("%s%s", out.c_str(), results.str().c_str());
}

// A name with a vertical tab goes through the whole pipeline into the saved
// file as the escape spreadsheet programs read back, and the file still opens.
TEST_F(HostilePeer, ControlCharacterInANameLandsEscapedInTheCell) {
  ordered_json subscriber = testing::good_subscriber();
  subscriber["phone"]["ok"]["CUST_NAME"] = "张\v三";
  sim_ = std::make_unique<sim::Simulator>(testing::scenario_of({{kPhone, subscriber}}));
  sim_->start();
  address_ = sim_->base_url();
  HttpService http = service();
  testing::ScratchDir dir;
  const std::string res_path = dir.file("result.xlsx");
  testing::FakeClock clock;
  testing::FakeConsole console;
  Workbook wk = init(res_path);
  Cookies cookies = kCanary;
  const NumberResult result = get_res(kPhone, cookies, "流量", "5G", "月享",
                                      PipelineContext{clock, console, http, nullptr});
  wk.active_sheet().append_row(result.row);
  wk.save(res_path);

  FILE* pipe = popen(("/usr/bin/python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                      "[sys.stdout.write(z.read(n).decode()) for n in z.namelist() "
                      "if n.startswith(\"xl/worksheets/\")]' " +
                      res_path)
                         .c_str(),
                     "r");
  ASSERT_NE(pipe, nullptr);
  std::string sheet_xml;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) sheet_xml.append(buf, n);
  pclose(pipe);
  EXPECT_NE(sheet_xml.find("张_x000B_三"), std::string::npos) << sheet_xml;
  EXPECT_EQ(sheet_xml.find('\v'), std::string::npos);

  const auto rows = testing::result_rows(res_path);
  ASSERT_EQ(rows.size(), 2u);
  // openpyxl leaves the escape as it stands; LibreOffice turns it back.
  EXPECT_EQ(json(rows[1][3]), json("张_x000B_三"));
  const auto calc = testing::read_with_libreoffice({res_path});
  ASSERT_EQ(calc.size(), 1u);
  ASSERT_EQ(calc[0].size(), 2u);
  EXPECT_EQ(calc[0][1].at(0), kPhone);
  EXPECT_EQ(calc[0][1].at(3), "张\v三");
  EXPECT_EQ(json(rows).dump().find(testing::kSession), std::string::npos);
}

}  // namespace
}  // namespace offerscan
