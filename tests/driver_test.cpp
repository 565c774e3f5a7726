// The batch driver, through the fake service in process: the dialogue as
// text through the console seam, the texts it derives (elapsed time, result
// path, stripped answers), and what a run leaves behind when it fails at each
// stage.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "batch/dialogue.h"
#include "batch/driver.h"
#include "batch/run_text.h"
#include "batch/unwritten_book.h"
#include "platform/error.h"
#include "platform/lang/message.h"
#include "platform/os/file_lock.h"
#include "platform/os/file_system.h"
#include "platform/os/interrupt.h"
#include "platform/xlsx/workbook.h"
#include "support/fake_clock.h"
#include "support/fake_console.h"
#include "support/fake_service.h"
#include "support/files.h"
#include "support/scratch_dir.h"
#include "support/spreadsheet_readback.h"
#include "support/subscriber_scenarios.h"

namespace offerscan {
namespace {

using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::local_time;

TEST(ElapsedText, ReadsLikeAClockWithDaysInFront) {
  const struct {
    microseconds span;
    const char* text;
  } cases[] = {
      {microseconds{0}, "0:00:00"},
      {milliseconds{61500}, "0:01:01.500000"},
      {hours{2}, "2:00:00"},
      {hours{27}, "1 day, 3:00:00"},
      {hours{48} + seconds{3723}, "2 days, 1:02:03"},
      {microseconds{1}, "0:00:00.000001"},
      {hours{10} + microseconds{531065}, "10:00:00.531065"},
      // A clock set back: a day count of -1 and a remainder counting forward.
      {milliseconds{-500}, "-1 day, 23:59:59.500000"},
      {-hours{25}, "-2 days, 23:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_elapsed(c.span), c.text) << c.span.count();
}

TEST(RunLines, StartAndFinishLines) {
  const LocalTime start = local_time(2024, 5, 6, 7, 8, 9, 123456);
  const LocalTime end = local_time(2024, 5, 6, 7, 8, 19, 654321);
  EXPECT_EQ(start_line(start), "(2024-05-06 07:08:09.123456, 'Begin-----------------------')");
  EXPECT_EQ(finish_line(end, end - start),
            "(2024-05-06 07:08:19.654321, 'Finish-----------------------共耗时', "
            "'0:00:10.530865')");
  // A whole second still shows its six digits in the time of day.
  EXPECT_EQ(start_line(local_time(2024, 12, 31, 23, 0, 0)),
            "(2024-12-31 23:00:00.000000, 'Begin-----------------------')");
}

TEST(ResultPath, CutAtTheLastDotOfTheFileName) {
  const LocalTime stamp = local_time(2024, 5, 6, 7, 8, 9, 999999);
  const struct {
    const char* typed;
    const char* res_path;
  } cases[] = {
      {R"(D:\data\phones.xlsx)", R"(D:\data\phones20240506 07-08-09.xlsx)"},
      {R"(D:\lists.2024\phones.xlsx)", R"(D:\lists.2024\phones20240506 07-08-09.xlsx)"},
      {"/home/u/lists.2024/phones.v2.xlsx", "/home/u/lists.2024/phones.v220240506 07-08-09.xlsx"},
      {"5.20 名单.xlsx", "5.20 名单20240506 07-08-09.xlsx"},
      {R"(D:\名单\2024.5.20 名单.csv)", R"(D:\名单\2024.5.20 名单20240506 07-08-09.xlsx)"},
      {"./phones.xlsx", "./phones20240506 07-08-09.xlsx"},
      {R"(.\phones.xlsx)", R"(.\phones20240506 07-08-09.xlsx)"},
      {"phones", "phones20240506 07-08-09.xlsx"},
      {"lists.2024/phones", "lists.2024/phones20240506 07-08-09.xlsx"},
      {"data/.hidden.xlsx", "data/.hidden20240506 07-08-09.xlsx"},
      {".名单.xlsx", ".名单20240506 07-08-09.xlsx"},
      {"data/.hidden", "data/.hidden20240506 07-08-09.xlsx"},
      {"名单/号码.xlsx", "名单/号码20240506 07-08-09.xlsx"},
  };
  for (const auto& c : cases) EXPECT_EQ(res_path_for(c.typed, stamp), c.res_path) << c.typed;
}

TEST(ResultPath, OnePairOfMatchingQuotesIsDropped) {
  const struct {
    const char* typed;
    const char* path;
  } cases[] = {
      {R"("D:\data\phones.xlsx")", R"(D:\data\phones.xlsx)"},
      {"'/tmp/phones.xlsx'", "/tmp/phones.xlsx"},
      {R"("/tmp/phones.xlsx')", R"("/tmp/phones.xlsx')"},
      {R"("/tmp/phones.xlsx)", R"("/tmp/phones.xlsx)"},
      {R"("")", ""},
      {R"(")", R"(")"},
      {"/tmp/phones.xlsx", "/tmp/phones.xlsx"},
  };
  for (const auto& c : cases) EXPECT_EQ(unquote_path(c.typed), c.path) << c.typed;
}

TEST(Answers, StrippedOfUnicodeWhiteSpaceAtBothEnds) {
  const struct {
    std::string typed;
    std::string answer;
  } cases[] = {
      {" \t5G 流量\r", "5G 流量"},
      {"\u3000月享\u3000", "月享"},
      {"\u00a0\u2003\u202fx\u2028\u0085", "x"},
      {"\u3000 \t", ""},
      {"", ""},
      {"a\u3000b", "a\u3000b"},
      // Invalid UTF-8 at an end is not white space.
      {"\xe3\x80", "\xe3\x80"},
      {" \x80", "\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_white_space(c.typed), c.answer) << c.typed;
}

constexpr const char* kPrompts[] = {"请输入excel文件路径:", "请输入状态码：",
                                    "请输入要搜索的活动名：", "请输入要选择的活动名：",
                                    "请输入要选择的营销方式名："};

std::string all_prompts() {
  std::string text;
  for (const char* prompt : kPrompts) text += prompt;
  return text;
}

// Runs of the driver through the fake service, in a scratch folder.
class DriverRun : public ::testing::Test {
 protected:
  void serve(const nlohmann::ordered_json& phones) { service_.serve(testing::scenario_of(phones)); }

  // A phone list of text cells, one number a row, in the scratch folder.
  std::string phone_list(const std::vector<std::string>& phones) {
    const std::string path = dir_.file("phones.xlsx");
    testing::write_phone_list(path, phones);
    return path;
  }

  std::string answers(const std::string& source_path) {
    return "  " + source_path + "\u3000\n " + std::string(testing::kSession) +
           "\t\n流量\n 5G\n月享 \n";
  }

  int run(const std::string& typed) {
    console_ = std::make_unique<testing::FakeConsole>(typed);
    return main(*console_, clock_, service_, address_);
  }

  std::string res_path() const { return dir_.file("phones20240506 07-08-09.xlsx"); }

  testing::FakeClock clock_{{local_time(2024, 5, 6, 7, 8, 9, 123456),
                             local_time(2024, 5, 6, 7, 8, 9, 600000),
                             local_time(2024, 5, 6, 7, 8, 19, 654321)}};
  std::unique_ptr<testing::FakeConsole> console_;
  testing::ScratchDir dir_;
  testing::FakeService service_;
  ServiceAddress address_{"http://127.0.0.1:9004", true};
};

constexpr const char* kStartLine = "(2024-05-06 07:08:09.123456, 'Begin-----------------------')\n";

TEST_F(DriverRun, CompleteRunPrintsPromptsStartAndFinishLines) {
  serve({{"13800000001", testing::good_subscriber()}, {"13800000002", testing::good_subscriber()}});
  const std::string list = phone_list({"13800000001", "13900000000", "13800000002"});

  EXPECT_EQ(run(answers(list)), 1);

  EXPECT_EQ(console_->out_text(),
            all_prompts() + kStartLine +
                "(2024-05-06 07:08:19.654321, 'Finish-----------------------共耗时', "
                "'0:00:10.530865')\n");
  EXPECT_EQ(console_->hidden_reads(), (std::vector<bool>{false, true, false, false, false}));
  EXPECT_EQ(clock_.pauses(), (std::vector<double>{1.6, 1.6, 1.6}));
  const auto rows = testing::result_rows(res_path());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(nlohmann::json(rows[1]), nlohmann::json(testing::good_row("13800000001")));
  EXPECT_EQ(nlohmann::json(rows[2]), nlohmann::json(testing::good_row("13800000002")));
  // The stripped answers reached the service, the session value included.
  const auto requests = service_.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_NE(requests[1].body.find("流量"), std::string::npos);
  EXPECT_EQ(console_->out_text().find(testing::kSession), std::string::npos);
  EXPECT_EQ(console_->err_text().find(testing::kSession), std::string::npos);
  EXPECT_NE(console_->err_text().find("2 rows written"), std::string::npos) << console_->err_text();
}

TEST_F(DriverRun, QuotedPathIsReadAndTheResultLandsBesideIt) {
  serve({{"13800000001", testing::good_subscriber()}});
  const std::string list = phone_list({"13800000001"});
  EXPECT_EQ(run(answers("\"" + list + "\"")), 1);
  EXPECT_EQ(testing::result_rows(res_path()).size(), 2u);
}

TEST_F(DriverRun, InputEndingAtAPromptEndsTheRunBeforeAnythingIsCreated) {
  const std::string lines[] = {"/tmp/phones.xlsx\n", "S\n", "流量\n", "5G\n"};
  for (std::size_t answered = 0; answered < 5; ++answered) {
    std::string typed;
    std::string prompts;
    for (std::size_t i = 0; i < answered; ++i) {
      typed += lines[i];
      prompts += kPrompts[i];
    }
    prompts += kPrompts[answered];
    EXPECT_EQ(run(typed), -1);
    EXPECT_EQ(console_->out_text(),
              prompts + "\ninput ended at the prompt " + kPrompts[answered] + "\n");
    EXPECT_EQ(console_->err_text(), "");
  }
  EXPECT_EQ(clock_.reads(), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

// Answers no request could carry: the run ends before the start line, with a
// message that names the answer and does not repeat the session value.
TEST_F(DriverRun, AnswersThatNoRequestCouldCarryEndTheRunBeforeAnythingIsCreated) {
  struct Case {
    std::string typed;
    std::string message;
  };
  const Case cases[] = {
      {"/tmp/phones.xlsx\nABC\x01"
       "DEF\n流量\n5G\n月享\n",
       "the value of the cookie JSESSIONID holds a control character (such as a line break) and "
       "cannot be sent"},
      // "流量" as a console set to GBK sends it.
      {"/tmp/phones.xlsx\nS3CR3T\n\xC1\xF7\xC1\xBF\n5G\n月享\n",
       std::string("the answer to ") + kPrompts[2] +
           " is not UTF-8 text; set the console to UTF-8"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.typed), -1);
    EXPECT_EQ(console_->out_text(), all_prompts() + c.message + "\n");
    EXPECT_EQ(console_->out_text().find("DEF"), std::string::npos);
  }
  EXPECT_EQ(clock_.reads(), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(DriverRun, ResultFolderThatDoesNotExistEndsTheRunAfterTheStartLine) {
  serve({{"13800000001", testing::good_subscriber()}});
  const std::string missing = dir_.file("no such folder/phones.xlsx");

  EXPECT_EQ(run(answers(missing)), -1);

  const std::string out = console_->out_text();
  ASSERT_EQ(out.rfind(all_prompts() + kStartLine, 0), 0u) << out;
  const std::string message = out.substr(all_prompts().size() + std::string(kStartLine).size());
  EXPECT_NE(message.find("no such folder"), std::string::npos) << message;
  EXPECT_EQ(message.find('\n'), message.size() - 1) << "one line";
  EXPECT_TRUE(service_.requests().empty());
}

// The list is read before anything is created: a list that cannot be read
// ends the run with its message and leaves no file behind, whatever the cause.
TEST_F(DriverRun, UnreadablePhoneListCreatesNothing) {
  serve(nlohmann::ordered_json::object());
  const struct {
    const char* name;
    const char* content;  // nullptr: no file at all
  } cases[] = {
      // A zip's signature and then none: text alone would be read as a text list.
      {"not a workbook", "PK\x03\x04not a workbook"},
      {"missing", nullptr},
  };
  for (const auto& c : cases) {
    clock_ = testing::FakeClock{{local_time(2024, 5, 6, 7, 8, 9, 123456)}};
    testing::ScratchDir dir;
    const std::string list = (dir.path() / "phones.xlsx").string();
    if (c.content != nullptr) {
      std::FILE* f = std::fopen(list.c_str(), "w");
      std::fputs(c.content, f);
      std::fclose(f);
    }
    EXPECT_EQ(run(answers(list)), -1) << c.name;

    const std::string out = console_->out_text();
    EXPECT_EQ(out.rfind(all_prompts() + kStartLine, 0), 0u) << out;
    const std::string message = out.substr(all_prompts().size() + std::string(kStartLine).size());
    EXPECT_EQ(message.rfind(list, 0), 0u) << c.name << ": " << message;
    EXPECT_EQ(message.find('\n'), message.size() - 1) << "one line";
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      EXPECT_EQ(entry.path().string(), list) << c.name << ": left behind";
      ++files;
    }
    EXPECT_EQ(files, c.content != nullptr ? 1u : 0u) << c.name;
  }
  EXPECT_TRUE(service_.requests().empty());
}

// A run whose first exchange gets no connection ends at once with its
// account: the address and where it is set in the failure line, the number
// recorded as 服务地址无法连接 and the rest as 未处理, no pause. Once the service
// has answered, a refused connection is the service going down: the pause.
TEST_F(DriverRun, AddressThatLeadsNowhereEndsTheRunAtOnce) {
  const struct {
    const char* name;
    const char* url;
    bool from_environment;
    FailureKind met;  // by the first exchange
    const char* detail;
    const char* said;
    const char* set;  // how the address is set, as the message tells it
  } cases[] = {
      {"refused", "http://127.0.0.1:9004/", true, FailureKind::kRefused,
       "Failed to connect to 127.0.0.1 port 9004: Connection refused", "the connection was refused",
       "environment variable OFFERSCAN_SERVICE_URL"},
      // A TLS handshake with a server that speaks plain HTTP (the client's
      // reading of it is tls_posix_test's).
      {"no TLS there", "https://u:secret@127.0.0.1:9004", true, FailureKind::kTlsFailed,
       "127.0.0.1: wrong version number", "the secure connection failed",
       "environment variable OFFERSCAN_SERVICE_URL"},
      {"built in", "http://127.0.0.1:9004", false, FailureKind::kRefused,
       "Failed to connect to 127.0.0.1 port 9004: Connection refused", "the connection was refused",
       "the address was built into this program; set the environment variable "
       "OFFERSCAN_SERVICE_URL"},
  };
  for (const auto& c : cases) {
    clock_ = testing::FakeClock{{local_time(2024, 5, 6, 7, 8, 9, 123456)}};
    const std::filesystem::path folder = dir_.path() / c.name;
    std::filesystem::create_directory(folder);
    service_.answer_with([&](const testing::AskedExchange&) {
      HttpReply reply;
      reply.failure = {c.met, c.detail};
      return reply;
    });
    address_ = {c.url, c.from_environment};
    // Without a trailing slash, a user name or a password.
    const std::string address =
        c.met == FailureKind::kTlsFailed ? "https://127.0.0.1:9004" : "http://127.0.0.1:9004";
    const std::string list = (folder / "phones.xlsx").string();
    testing::write_phone_list(list, {"13800000001", "13800000002", "13800000003"});

    EXPECT_EQ(run(answers(list)), -1) << c.name;

    const std::string out = console_->out_text();
    const std::string message = out.substr(all_prompts().size() + std::string(kStartLine).size());
    EXPECT_EQ(message.rfind("number 13800000001 (row 1 of the list): the service at " + address +
                                " cannot be reached: ",
                            0),
              0u)
        << c.name << ": " << message;
    EXPECT_NE(message.find(c.said), std::string::npos) << c.name << ": " << message;
    EXPECT_NE(message.find(c.set), std::string::npos) << c.name << ": " << message;
    EXPECT_EQ(message.find("secret"), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), message.size() - 1) << "one line";
    EXPECT_EQ(clock_.pauses(), std::vector<double>{1.6}) << c.name;
    const auto unwritten = testing::result_rows(
        unwritten_path_for((folder / "phones20240506 07-08-09.xlsx").string()));
    ASSERT_EQ(unwritten.size(), 4u) << c.name;
    EXPECT_EQ(unwritten[1][0], "13800000001");
    EXPECT_EQ(unwritten[1][1], "服务地址无法连接");
    EXPECT_EQ(unwritten[2][1], "未处理");
    EXPECT_EQ(unwritten[3][1], "未处理");
  }
}

// Once the service has answered, a refused connection is an outage: no
// banner, a pause that tries a connection each minute, and the same number
// again once one gets through.
TEST_F(DriverRun, RefusedConnectionAfterTheServiceAnsweredIsAnOutage) {
  const nlohmann::ordered_json phones = {{"13800000001", testing::good_subscriber()},
                                         {"13800000002", testing::good_subscriber()},
                                         {"13800000003", testing::good_subscriber()}};
  serve(phones);
  const std::string list = phone_list({"13800000001", "13800000002", "13800000003"});
  // The service goes down while the second number waits for its turn, and
  // is back in the second minute.
  int pacing = 0;
  int minutes = 0;
  clock_.on_pause([&](double wait) {
    if (wait == 1.6 && ++pacing == 2) service_.stop();
    if (wait == 60 && ++minutes == 2) serve(phones);
  });

  EXPECT_EQ(run(answers(list)), 1);

  EXPECT_EQ(clock_.pauses(), (std::vector<double>{1.6, 1.6, 60, 60, 1.6, 1.6}));
  EXPECT_EQ(service_.probes(), 2);
  const std::string out = console_->out_text();
  EXPECT_EQ(out.find("登录状态过期"), std::string::npos) << out;
  EXPECT_EQ(out.find("cannot be reached"), std::string::npos) << out;
  const std::string err = console_->err_text();
  EXPECT_NE(err.find("13800000002: the service cannot be reached (the connection was refused"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("1 service-outage pause"), std::string::npos) << err;
  EXPECT_EQ(testing::result_rows(res_path()).size(), 4u);
  EXPECT_FALSE(std::filesystem::exists(unwritten_path_for(res_path())));
}

// An outage met again before a row was written since the last outage pause
// ends the run with its account: the outage named on standard output, the
// number recorded as 服务中断 with what its lookup met, the rest as 未处理.
TEST_F(DriverRun, OutageAgainBeforeARowEndsTheRunWithItsAccount) {
  serve({{"13800000001", testing::good_subscriber()}, {"13800000002", testing::good_subscriber()}});
  const std::string list = phone_list({"13800000001", "13800000002", "13800000003"});
  int pacing = 0;
  clock_.on_pause([&](double wait) {
    if (wait == 1.6 && ++pacing == 2) service_.stop();
  });

  EXPECT_EQ(run(answers(list)), -1);

  const std::string out = console_->out_text();
  const std::string last = out.substr(out.rfind('\n', out.size() - 2) + 1);
  EXPECT_EQ(last.rfind("number 13800000002 (row 2 of the list): the service at "
                       "http://127.0.0.1:9004 is out of reach again before any row was written "
                       "since the last outage pause (the connection was refused",
                       0),
            0u)
      << out;
  EXPECT_TRUE(last.ends_with("; the run ends\n")) << last;
  EXPECT_EQ(out.find("登录状态过期"), std::string::npos) << out;
  EXPECT_EQ(std::count(clock_.pauses().begin(), clock_.pauses().end(), 1.6), 3);
  EXPECT_EQ(service_.probes(), 166);
  const auto unwritten = testing::result_rows(unwritten_path_for(res_path()));
  ASSERT_EQ(unwritten.size(), 3u);
  EXPECT_EQ(unwritten[1][0], "13800000002");
  EXPECT_EQ(unwritten[1][1], "服务中断");
  EXPECT_EQ(unwritten[1][2].get<std::string>().rfind("连接被拒绝", 0), 0u) << unwritten[1][2];
  EXPECT_EQ(unwritten[2][0], "13800000003");
  EXPECT_EQ(unwritten[2][1], "未处理");
  EXPECT_EQ(testing::result_rows(res_path()).size(), 2u);
  EXPECT_NE(console_->err_text().find("1 service-outage pause"), std::string::npos);
}

// The window's title follows the walk and names the end; the unattended part
// (QuickEdit off, the system kept awake) covers the walk and ends on every
// way out.
TEST_F(DriverRun, TitleFollowsTheRunAndTheUnattendedPartEndsOnEveryWayOut) {
  for (const bool interrupted : {false, true}) {
    clock_ = testing::FakeClock{{local_time(2024, 5, 6, 7, 8, 9, 123456)}};
    testing::ScratchDir dir;
    serve(
        {{"13800000001", testing::good_subscriber()}, {"13800000002", testing::good_subscriber()}});
    const std::string list = (dir.path() / "phones.xlsx").string();
    testing::write_phone_list(list, {"13800000001", "13800000002"});
    // Outlives the run that the clock's hook is called in.
    int pacing = 0;
    if (interrupted) {
      clock_.on_pause([&](double) {
        if (++pacing == 2) throw InterruptedError();
      });
    }

    run(answers(list));

    const auto& titles = console_->titles();
    ASSERT_EQ(titles.size(), interrupted ? 3u : 4u) << interrupted;
    EXPECT_EQ(titles[0], "offerscan 0/2 0%");
    EXPECT_EQ(titles[1].rfind("offerscan 1/2 50%, about 0:00:", 0), 0u) << titles[1];
    EXPECT_EQ(titles.back(), interrupted ? "offerscan stopped: 1 row, 1 without a row"
                                         : "offerscan finished: 2 rows, 0 without a row");
    const auto& within = console_->titles_unattended();
    EXPECT_TRUE(std::all_of(within.begin(), within.end() - 1, [](bool b) { return b; }));
    EXPECT_FALSE(within.back());
    EXPECT_EQ(console_->unattended(), 0) << interrupted;
  }
}

TEST_F(DriverRun, FailureAtTheThirdNumberKeepsTheFirstTwoRows) {
  nlohmann::ordered_json bad = testing::good_subscriber();
  bad["phone"]["ok"]["CUR_FEE"] = "abc";
  serve({{"13800000001", testing::good_subscriber()},
         {"13800000002", testing::good_subscriber()},
         {"13800000003", bad},
         {"13800000004", testing::good_subscriber()}});
  const std::string list = phone_list({"13800000001", "13800000002", "13800000003", "13800000004"});

  EXPECT_EQ(run(answers(list)), -1);

  const std::string out = console_->out_text();
  const std::string after_start = out.substr(all_prompts().size() + std::string(kStartLine).size());
  EXPECT_NE(after_start.find("CUR_FEE"), std::string::npos) << out;
  EXPECT_EQ(out.find("Finish"), std::string::npos);
  EXPECT_EQ(clock_.pauses().size(), 3u) << "the fourth number is not processed";
  const auto rows = testing::result_rows(res_path());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2][0], "13800000002");
}

// The 说明 of the number a failure stopped the run at is Chinese in every
// language, as the rest of " 未写入": an answer the row cannot use, and a
// result that can no longer be saved (a folder has taken its place).
TEST_F(DriverRun, StoppedNumberIsExplainedInChineseInEveryLanguage) {
  nlohmann::ordered_json bad = testing::good_subscriber();
  bad["phone"]["ok"]["CUR_FEE"] = "abc";
  std::map<std::string, std::string> answer_detail;  // by language
  for (const bool save_fails : {false, true}) {
    for (const char* language : {"en", "zh"}) {
      set_language(language);
      testing::ScratchDir dir;
      const std::string list = (dir.path() / "phones.xlsx").string();
      testing::write_phone_list(list, {"13800000001", "13800000002", "13800000003"});
      const std::string res_path = (dir.path() / "phones20240506 07-08-09.xlsx").string();
      serve({{"13800000001", testing::good_subscriber()},
             {"13800000002", save_fails ? testing::good_subscriber() : bad},
             {"13800000003", testing::good_subscriber()}});
      clock_ = testing::FakeClock{{local_time(2024, 5, 6, 7, 8, 9, 123456)}};
      clock_.on_pause([&](double wait) {
        if (save_fails && wait == 1.6 && clock_.pauses().size() == 2) {
          std::filesystem::remove(res_path);
          std::filesystem::create_directory(res_path);
        }
      });

      const int status = run(answers(list));
      set_language("en");

      EXPECT_EQ(status, -1) << language;
      const auto rows = testing::result_rows(unwritten_path_for(res_path));
      ASSERT_EQ(rows.size(), 3u) << language << save_fails;
      EXPECT_EQ(rows[1][0], "13800000002");
      EXPECT_EQ(rows[1][1], "运行中止");
      const std::string detail = rows[1][2].get<std::string>();
      if (save_fails) {
        const std::string said =
            fill_placeholders(translate_into("zh", "{0}: cannot save: {1}"), {res_path, ""});
        EXPECT_EQ(detail.rfind(said, 0), 0u) << language << ": " << detail;
      } else {
        EXPECT_NE(detail.find("CUR_FEE"), std::string::npos) << detail;
        EXPECT_NE(detail.find("abc"), std::string::npos) << detail;
        answer_detail[language] = detail;
      }
      // The console speaks the user's language.
      EXPECT_EQ(console_->out_text().find(save_fails ? "cannot save" : "the member CUR_FEE") !=
                    std::string::npos,
                std::string(language) == "en")
          << console_->out_text();
    }
  }
  EXPECT_EQ(answer_detail["en"], answer_detail["zh"]);
  EXPECT_EQ(answer_detail["en"].find("the member"), std::string::npos) << answer_detail["en"];
}

// A service message too long for a cell is cut in " 未写入" as in the result,
// and the summary counts it.
TEST_F(DriverRun, CellCutInTheUnwrittenWorkbookIsCounted) {
  nlohmann::ordered_json refused = testing::good_subscriber();
  refused["activity"] = {{"fail", std::string(40'000, 'x')}};
  serve({{"13800000001", refused}});
  const std::string list = phone_list({"13800000001"});

  EXPECT_EQ(run(answers(list)), 1);

  const auto rows = testing::result_rows(unwritten_path_for(res_path()));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][2].get<std::string>().size(), 32767u);
  EXPECT_NE(console_->err_text().find("1 cell cut"), std::string::npos) << console_->err_text();
}

TEST_F(DriverRun, CtrlCPrintsAnEmptyLineAndKeepsSavedRows) {
  serve({{"13800000001", testing::good_subscriber()}, {"13800000002", testing::good_subscriber()}});
  const std::string list = phone_list({"13800000001", "13800000002"});
  clock_.on_pause([this](double) {
    if (clock_.pauses().size() == 2) throw InterruptedError();
  });

  EXPECT_EQ(run(answers(list)), -1);

  EXPECT_EQ(console_->out_text(), all_prompts() + kStartLine + "\n");
  EXPECT_EQ(testing::result_rows(res_path()).size(), 2u);
  EXPECT_NE(console_->err_text().find("1 row written"), std::string::npos) << console_->err_text();
}

// Ctrl+C at the first number of a long list: its whole account goes into the
// workbook of numbers without a row in one save, megabytes of rows that are
// compressed as they gather, and every number stands there once, in order.
TEST_F(DriverRun, CtrlCOnALongListAccountsForEveryNumberInOrder) {
  constexpr int kNumbers = 40000;
  std::vector<std::string> phones;
  for (int i = 0; i < kNumbers; ++i) phones.push_back(std::to_string(13800000000LL + i));
  const std::string list = phone_list(phones);
  clock_.on_pause([](double) { throw InterruptedError(); });

  EXPECT_EQ(run(answers(list)), -1);

  const testing::CellRows rows =
      testing::read_with_openpyxl(unwritten_path_for(res_path())).active_rows();
  ASSERT_EQ(rows.size(), std::size_t{kNumbers} + 1);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"手机号", "原因", "说明"}));
  EXPECT_EQ(rows[1].at(1), "运行被中断");
  for (int i = 0; i < kNumbers; ++i) {
    ASSERT_EQ(rows[i + 1].at(0), phones[i]) << "row " << i + 2;
    if (i > 0) {
      ASSERT_EQ(rows[i + 1].at(1), "未处理") << "row " << i + 2;
    }
  }
  EXPECT_NE(console_->err_text().find(
                "0 rows written; 40000 entries without a row (运行被中断 1, 未处理 39999)"),
            std::string::npos)
      << console_->err_text();
}

// Cells that are not numbers are never sent; they keep their place in the
// workbook of numbers without a row, both where the walk reaches them and
// among the numbers an early end leaves unprocessed.
TEST_F(DriverRun, CellsThatAreNotNumbersKeepTheirPlaceWhenTheRunEndsEarly) {
  nlohmann::ordered_json bad = testing::good_subscriber();
  bad["phone"]["ok"]["CUR_FEE"] = "abc";
  serve({{"13800000001", testing::good_subscriber()},
         {"13800000002", bad},
         {"13800000003", testing::good_subscriber()}});
  const std::string list =
      phone_list({"手机号", "138 0000 0001", "张三", "13800000002", "1", "13800000003", "TRUE"});

  EXPECT_EQ(run(answers(list)), -1);

  EXPECT_EQ(clock_.pauses().size(), 2u) << "only the two numbers before the end are sent";
  // Formed as the program forms it: UTF-8 on every system.
  const std::string unwritten = unwritten_path_for(res_path());
  const testing::CellRows rows = testing::read_with_openpyxl(unwritten).active_rows();
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[1], (std::vector<std::string>{"张三", "不是手机号", "文字"}));
  EXPECT_EQ(rows[2][0], "13800000002");
  EXPECT_EQ(rows[2][1], "运行中止");
  EXPECT_EQ(rows[3], (std::vector<std::string>{"1", "不是手机号", "不足5位数字（序号）"}));
  EXPECT_EQ(rows[4], (std::vector<std::string>{"13800000003", "未处理"}));
  EXPECT_EQ(rows[5], (std::vector<std::string>{"TRUE", "不是手机号", "文字"}));
  const std::string err = console_->err_text();
  EXPECT_NE(err.find("1 cell cleaned of formatting, such as A2: \"138 0000 0001\" → 13800000001\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("3 cells are not phone numbers and are not sent"), std::string::npos) << err;
  EXPECT_EQ(testing::result_rows(res_path()).at(1).at(0), "13800000001");
}

// What was read, on standard error: the count and the sheet, a header
// skipped (English counts in the singular where they are one), and the cells that give no number,
// named, with what to do.
TEST_F(DriverRun, SaysWhatWasReadAndNamesCellsThatGiveNoNumber) {
  serve({{"13800000001", testing::good_subscriber()}, {"13800000002", testing::good_subscriber()}});
  const std::string list = dir_.file("phones.xlsx");
  // openpyxl stores a formula without its value and "#N/A" as an error value.
  const std::string script =
      "import openpyxl, sys\n"
      "wb = openpyxl.Workbook(); ws = wb.active; ws.title = '名单'\n"
      "for row, value in [(1, '手机号'), (2, '13800000001'), (3, '=1+1'), (4, '#N/A'),\n"
      "                   (6, '13800000002'), (8, '=A2')]:\n"
      "    ws.cell(row=row, column=1, value=value)\n"
      "wb.save(sys.argv[1])\n";
  ASSERT_EQ(std::system(("/usr/bin/python3 -c " + testing::shell_quoted(script) + " " +
                         testing::shell_quoted(list))
                            .c_str()),
            0);

  EXPECT_EQ(run(answers(list)), 1) << console_->out_text();

  const std::string err = console_->err_text();
  const std::string expected_lines[] = {
      "Read 2 numbers from sheet \"名单\" of " + list + "; skipped A1 (\"手机号\")\n",
      "2 cells hold a formula whose value the file does not store, and give no number: A3, A8. "
      "Open the list in the spreadsheet program, save it and run again.\n",
      "1 cell holds an error value and gives no number: A4. Correct it in the list.\n",
      "1 empty cell between numbers: A5.\n",
  };
  for (const std::string& line : expected_lines) {
    EXPECT_NE(err.find(line), std::string::npos) << line << "\nin:\n" << err;
  }
  EXPECT_EQ(testing::result_rows(res_path()).size(), 3u);
}

// When the first three numbers that reach the activity pick all miss, one
// line names what the service offered; the same for the means. Once.
TEST_F(DriverRun, EarlyHintWhenTheFirstThreeNumbersMatchNothing) {
  const struct {
    const char* name;
    std::string activity;
    std::string means;
    std::string hint;  // empty: none
  } cases[] = {
      {"activity typo", "6G", "月享",
       "The first 3 numbers matched no activity beginning with \"6G\"; the service offered: "
       "\"4G老用户回馈\", \"5G流量月包\", \"5G流量季包\". Check the name typed (Ctrl+C ends the "
       "run).\n"},
      {"means typo", "5G", "月租", "The first 3 numbers matched no means beginning with \"月租\""},
      {"no typo", "5G", "月享", ""},
  };
  for (const auto& c : cases) {
    clock_ = testing::FakeClock{{local_time(2024, 5, 6, 7, 8, 9)}};
    testing::ScratchDir dir;
    serve({{"13800000001", testing::good_subscriber()},
           {"13800000002", testing::good_subscriber()},
           {"13800000003", testing::good_subscriber()},
           {"13800000004", testing::good_subscriber()}});
    const std::string list = (dir.path() / "phones.xlsx").string();
    testing::write_phone_list(list, {"13800000001", "13800000002", "13800000003", "13800000004"});
    const std::string typed =
        list + "\n" + testing::kSession + "\n流量\n" + c.activity + "\n" + c.means + "\n";
    EXPECT_EQ(run(typed), 1) << c.name;
    const std::string err = console_->err_text();
    const std::size_t hints = [&] {
      std::size_t n = 0;
      for (auto at = err.find("The first 3 numbers"); at != std::string::npos;
           at = err.find("The first 3 numbers", at + 1)) {
        ++n;
      }
      return n;
    }();
    EXPECT_EQ(hints, c.hint.empty() ? 0u : 1u) << c.name << ": " << err;
    if (!c.hint.empty()) {
      EXPECT_NE(err.find(c.hint), std::string::npos) << c.name << ": " << err;
    }
  }
}

// A run that finds the lock of its result path held forms the path again
// from a later clock reading; a finished run's file at the path is appended
// to, as it always was.
TEST_F(DriverRun, HeldResultPathMovesOnToALaterSecond) {
  serve({{"13800000001", testing::good_subscriber()}});
  const std::string list = phone_list({"13800000001"});
  const std::string held_path = dir_.file("phones20240506 07-08-09.xlsx");
  auto other_run = FileLock::try_acquire(held_path + ".lock");
  ASSERT_NE(other_run, nullptr);
  const std::string later = dir_.file("phones20240506 07-08-10.xlsx");
  testing::write_phone_list(later, {"手机号", "earlier row"});
  clock_ = testing::FakeClock{
      {local_time(2024, 5, 6, 7, 8, 9, 100000), local_time(2024, 5, 6, 7, 8, 9, 200000),
       local_time(2024, 5, 6, 7, 8, 9, 900000), local_time(2024, 5, 6, 7, 8, 10, 50000)}};

  EXPECT_EQ(run(answers(list)), 1) << console_->out_text();

  EXPECT_FALSE(std::filesystem::exists(held_path)) << "the held path is never touched";
  const auto rows = testing::result_rows(later);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1][0], "earlier row");
  EXPECT_EQ(rows[2][0], "13800000001");
  EXPECT_EQ(clock_.pauses(), (std::vector<double>{0.1, 1.6}));
  EXPECT_FALSE(std::filesystem::exists(later + ".lock"));
}

// The ends a run left alone can meet, each with its account: result plus
// " 未写入" hold every number of the list exactly once, in order.
TEST_F(DriverRun, RunLeftAloneEndsWithAnExactAccount) {
  const std::vector<std::string> phones = {"13800000001", "13800000002", "13800000003",
                                           "13800000004", "13800000005", "13800000006",
                                           "13800000007"};
  using Rows = std::vector<std::vector<std::string>>;
  const struct {
    const char* name;
    std::optional<int> expire_after;  // requests answered before the session dies
    const char* gone_stream;          // "out" or "err": goes bad after the second number
    std::string out_tail;             // after the start line
    std::size_t result_rows;          // data rows
    Rows unwritten;                   // phone and reason, from the first number without a row
  } cases[] = {
      {"dead session from number 3",
       10,
       nullptr,
       "***********************************\n***********************************\n登录状态过期\n"
       "number 13800000006 (row 6 of the list): 登录状态过期",
       2,
       {{"13800000003", "登录状态过期（暂停后重试仍失败）"},
        {"13800000004", "登录状态过期（未续期，未再暂停）"},
        {"13800000005", "登录状态过期（未续期，未再暂停）"},
        {"13800000006", "登录状态过期（会话失效）"},
        {"13800000007", "未处理"}}},
      {"standard output gone",
       std::nullopt,
       "out",
       "",
       2,
       {{"13800000003", "运行被中断"},
        {"13800000004", "未处理"},
        {"13800000005", "未处理"},
        {"13800000006", "未处理"},
        {"13800000007", "未处理"}}},
      {"standard error gone",
       std::nullopt,
       "err",
       "",
       2,
       {{"13800000003", "运行被中断"},
        {"13800000004", "未处理"},
        {"13800000005", "未处理"},
        {"13800000006", "未处理"},
        {"13800000007", "未处理"}}},
  };
  for (const auto& c : cases) {
    testing::ScratchDir dir;
    const std::string list = (dir.path() / "phones.xlsx").string();
    testing::write_phone_list(list, phones);
    nlohmann::ordered_json entries = nlohmann::ordered_json::object();
    for (const std::string& phone : phones) entries[phone] = testing::good_subscriber();
    nlohmann::ordered_json scenario = testing::scenario_of(entries);
    if (c.expire_after) scenario["expire_after"] = *c.expire_after;
    service_.serve(scenario);
    clock_ = testing::FakeClock{{local_time(2024, 5, 6, 7, 8, 9, 123456)}};
    console_ = std::make_unique<testing::FakeConsole>(answers(list));
    clock_.on_pause([&](double) {
      if (c.gone_stream != nullptr && clock_.pauses().size() == 2) {
        std::ostream& stream =
            std::string(c.gone_stream) == "out" ? console_->out() : console_->err();
        stream.setstate(std::ios::badbit);
      }
    });

    const int result = main(*console_, clock_, service_, address_);
    clear_interrupt();

    EXPECT_EQ(result, -1) << c.name;
    const std::string out = console_->out_text();
    const std::string head = all_prompts() + kStartLine;
    ASSERT_EQ(out.rfind(head, 0), 0u) << c.name << out;
    EXPECT_EQ(out.substr(head.size()).rfind(c.out_tail, 0), 0u) << c.name << out;
    const std::string res_path = (dir.path() / "phones20240506 07-08-09.xlsx").string();
    const auto rows = testing::result_rows(res_path);
    ASSERT_EQ(rows.size(), c.result_rows + 1) << c.name;
    std::vector<std::string> accounted;
    for (std::size_t i = 1; i < rows.size(); ++i)
      accounted.push_back(rows[i][0].get<std::string>());
    Rows unwritten;
    const auto book = testing::result_rows(unwritten_path_for(res_path));
    for (std::size_t i = 1; i < book.size(); ++i) {
      unwritten.push_back({book[i][0].get<std::string>(), book[i][1].get<std::string>()});
      accounted.push_back(book[i][0].get<std::string>());
    }
    EXPECT_EQ(unwritten, c.unwritten) << c.name;
    EXPECT_EQ(accounted, phones) << c.name;
    EXPECT_EQ(std::count(clock_.pauses().begin(), clock_.pauses().end(), 10000.0),
              c.expire_after ? 1 : 0)
        << c.name;
  }
}

// What an account says: the rows of the result, the entries of " 未写入" by
// 原因, and the entries not yet on disk.
struct Account {
  std::size_t rows = 0;
  std::map<std::string, std::size_t> unwritten;
  std::size_t pending = 0;
  bool operator==(const Account&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Account& account) {
  out << account.rows << " rows;";
  for (const auto& [reason, n] : account.unwritten) out << " " << reason << " " << n;
  return out << "; " << account.pending << " pending";
}

// The number that ends right before `at` in `text` ("26 entries": the 26);
// nullopt when `at` is npos or no digit stands there.
std::optional<std::size_t> number_before(const std::string& text, std::size_t at) {
  if (at == std::string::npos) return std::nullopt;
  std::size_t first = at;
  while (first > 0 && text[first - 1] >= '0' && text[first - 1] <= '9') --first;
  if (first == at) return std::nullopt;
  return std::stoul(text.substr(first, at - first));
}

// The number standing before the first of `words` found in `text`.
std::optional<std::size_t> count_before(const std::string& text,
                                        std::initializer_list<const char*> words) {
  for (const char* word : words) {
    if (const auto n = number_before(text, text.find(word))) return n;
  }
  return std::nullopt;
}

// The account as the summary on standard error tells it (lines unbroken,
// as on a pipe), checked against the end in the title.
Account summary_account(const std::string& err, const std::string& title) {
  Account account;
  const auto rows = count_before(err, {" rows written", " row written"});
  EXPECT_TRUE(rows.has_value()) << err;
  account.rows = rows.value_or(0);
  std::size_t total = 0;
  for (const char* form : {" entries without a row (", " entry without a row ("}) {
    const std::size_t at = err.find(form);
    const auto n = number_before(err, at);
    if (!n) continue;
    total = *n;
    // "运行中止 1, 未处理 25)": each 原因 and its count.
    const std::size_t from = at + std::string(form).size();
    const std::string reasons = err.substr(from, err.find(")\n", from) - from);
    std::size_t begin = 0;
    while (begin < reasons.size()) {
      std::size_t stop = reasons.find(", ", begin);
      if (stop == std::string::npos) stop = reasons.size();
      const std::string item = reasons.substr(begin, stop - begin);
      const std::size_t space = item.rfind(' ');
      EXPECT_NE(space, std::string::npos) << item;
      if (space != std::string::npos) {
        account.unwritten[item.substr(0, space)] += std::stoul(item.substr(space + 1));
      }
      begin = stop + 2;
    }
    break;
  }
  std::size_t named = 0;
  for (const auto& [reason, n] : account.unwritten) named += n;
  EXPECT_EQ(named, total) << err;
  account.pending =
      count_before(err, {" entries not yet saved", " entry not yet saved"}).value_or(0);
  // The title: "offerscan stopped: 2 rows, 26 without a row[, 3 not yet saved]".
  EXPECT_EQ(count_before(title, {" rows,", " row,"}), account.rows) << title;
  EXPECT_EQ(count_before(title, {" without a row"}), total) << title;
  EXPECT_EQ(count_before(title, {" not yet saved"}).value_or(0), account.pending) << title;
  return account;
}

// The account as the two workbooks hold it, read back from the files; the
// entries in neither are pending.
Account files_account(const std::string& res_path, std::size_t entries) {
  Account account;
  if (path_kind(res_path) == PathKind::file) {
    account.rows = testing::result_rows(res_path).size() - 1;
  }
  const std::string unwritten = unwritten_path_for(res_path);
  std::size_t in_unwritten = 0;
  if (path_kind(unwritten) == PathKind::file) {
    const auto rows = testing::result_rows(unwritten);
    for (std::size_t i = 1; i < rows.size(); ++i) {
      ++account.unwritten[rows[i][1].get<std::string>()];
      ++in_unwritten;
    }
  }
  account.pending = entries - account.rows - in_unwritten;
  return account;
}

// Every end that prints a summary: its counts, and the end in the title,
// are what the two workbooks hold when the run is over, each 原因 as the
// workbook writes it; after a failed closing save, what is on disk and the
// rest as pending.
TEST_F(DriverRun, SummaryCountsWhatTheWorkbooksHoldAtEveryEnd) {
  const std::vector<std::string> phones = {"13800000001", "13800000002", "13800000003",
                                           "13800000004", "13800000005", "13800000006",
                                           "13800000007"};
  // A cell that is not a number stands after the first.
  std::vector<std::string> list_cells = phones;
  list_cells.insert(list_cells.begin() + 1, "张三");
  const std::size_t entries = list_cells.size();
  nlohmann::ordered_json bad = testing::good_subscriber();
  bad["phone"]["ok"]["CUR_FEE"] = "abc";
  nlohmann::ordered_json no_activity = testing::good_subscriber();
  no_activity["activity"] = {{"fail", "无此活动"}};

  enum class Fault {
    kNone,
    kAnswerAtFifth,
    kCtrlCAtFourth,
    kDeadSession,
    kRefusedFromTheStart,
    kOutageAtSecond,
    kOutputGoneAtThird,
    kClosingSaveFails,
  };
  const struct {
    const char* name;
    Fault fault;
    int status;
    Account expected;  // what the files hold
  } cases[] = {
      {"finished", Fault::kNone, 1, {6, {{"营销活动查询失败", 1}, {"不是手机号", 1}}, 0}},
      {"error at a number",
       Fault::kAnswerAtFifth,
       -1,
       {3, {{"营销活动查询失败", 1}, {"不是手机号", 1}, {"运行中止", 1}, {"未处理", 2}}, 0}},
      {"Ctrl+C",
       Fault::kCtrlCAtFourth,
       -1,
       {2, {{"营销活动查询失败", 1}, {"不是手机号", 1}, {"运行被中断", 1}, {"未处理", 3}}, 0}},
      {"dead session",
       Fault::kDeadSession,
       -1,
       {1,
        {{"不是手机号", 1},
         {"登录状态过期（暂停后重试仍失败）", 1},
         {"登录状态过期（未续期，未再暂停）", 2},
         {"登录状态过期（会话失效）", 1},
         {"未处理", 2}},
        0}},
      {"service unreachable",
       Fault::kRefusedFromTheStart,
       -1,
       {0, {{"服务地址无法连接", 1}, {"不是手机号", 1}, {"未处理", 6}}, 0}},
      {"outage end",
       Fault::kOutageAtSecond,
       -1,
       {1, {{"不是手机号", 1}, {"服务中断", 1}, {"未处理", 5}}, 0}},
      {"console gone",
       Fault::kOutputGoneAtThird,
       -1,
       {2, {{"不是手机号", 1}, {"营销活动查询失败", 1}, {"运行被中断", 1}, {"未处理", 3}}, 0}},
      // " 未写入" cannot be saved (a folder comes to stand at its path): the
      // cell waiting for the second number's save fails it, and the closing
      // save fails too.
      {"closing save fails", Fault::kClosingSaveFails, -1, {1, {}, 7}},
  };
  for (const auto& c : cases) {
    testing::ScratchDir dir;
    const std::string list = (dir.path() / "phones.xlsx").string();
    testing::write_phone_list(list, list_cells);
    const std::string res_path = (dir.path() / "phones20240506 07-08-09.xlsx").string();
    nlohmann::ordered_json answers_of = nlohmann::ordered_json::object();
    for (const std::string& phone : phones) answers_of[phone] = testing::good_subscriber();
    answers_of["13800000003"] = no_activity;
    if (c.fault == Fault::kAnswerAtFifth) answers_of["13800000005"] = bad;
    nlohmann::ordered_json scenario = testing::scenario_of(answers_of);
    if (c.fault == Fault::kDeadSession) scenario["expire_after"] = 5;
    service_.serve(scenario);
    if (c.fault == Fault::kRefusedFromTheStart) {
      service_.answer_with([](const testing::AskedExchange&) { return testing::refused_reply(); });
    }
    clock_ = testing::FakeClock{{local_time(2024, 5, 6, 7, 8, 9, 123456)}};
    console_ = std::make_unique<testing::FakeConsole>(answers(list));
    int pacing = 0;
    clock_.on_pause([&](double wait) {
      if (wait != 1.6) return;
      ++pacing;
      if (c.fault == Fault::kCtrlCAtFourth && pacing == 4) throw InterruptedError();
      if (c.fault == Fault::kOutageAtSecond && pacing == 2) service_.stop();
      if (c.fault == Fault::kClosingSaveFails && pacing == 2) {
        // The name is UTF-8, as the program's own.
        const std::string name = unwritten_path_for(res_path);
        std::filesystem::create_directory(
            std::u8string(reinterpret_cast<const char8_t*>(name.data()), name.size()));
      }
      if (c.fault == Fault::kOutputGoneAtThird && pacing == 3) {
        console_->out().setstate(std::ios::badbit);
      }
    });

    const int status = main(*console_, clock_, service_, address_);
    clear_interrupt();

    EXPECT_EQ(status, c.status) << c.name;
    const Account on_disk = files_account(res_path, entries);
    EXPECT_EQ(on_disk, c.expected) << c.name;
    ASSERT_FALSE(console_->titles().empty()) << c.name;
    EXPECT_EQ(summary_account(console_->err_text(), console_->titles().back()), on_disk)
        << c.name << "\n"
        << console_->err_text();
  }
}

}  // namespace
}  // namespace offerscan

namespace offerscan {
namespace {

TEST(SessionValue, TheValueIsTakenOutOfTheFormsABrowserShows) {
  using Form = SessionAnswer::Form;
  const struct {
    const char* answer;
    Form form;
    const char* value;
  } cases[] = {
      {"0A1B2C3D", Form::kPlain, "0A1B2C3D"},
      // Base64 padding is part of a plain value.
      {"QUJDRA==", Form::kPlain, "QUJDRA=="},
      {"QUJDRA=", Form::kPlain, "QUJDRA="},
      {"", Form::kPlain, ""},
      {"0A1B;", Form::kPlain, "0A1B;"},
      {"JSESSIONID=0A1B", Form::kCookieLine, "0A1B"},
      {"JSESSIONID=0A1B;", Form::kCookieLine, "0A1B"},
      {"JSESSIONID=QUJDRA==", Form::kCookieLine, "QUJDRA=="},
      {"a=b; JSESSIONID=0A1B; c=d", Form::kCookieLine, "0A1B"},
      {"a=b;JSESSIONID = 0A1B ;c=d", Form::kCookieLine, "0A1B"},
      {"Cookie: a=b; JSESSIONID=0A1B", Form::kCookieLine, "0A1B"},
      {"cookie:JSESSIONID=0A1B", Form::kCookieLine, "0A1B"},
      // Two cookies of one name (two paths): the first, as a server reads it.
      {"JSESSIONID=FIRST; x=1; JSESSIONID=SECOND", Form::kCookieLine, "FIRST"},
      {"a=b; c=d", Form::kRefused, ""},
      {"XJSESSIONID=0A1B; c=d", Form::kRefused, ""},
      {"jsessionid=0A1B", Form::kRefused, ""},
      {"Cookie: 0A1B", Form::kRefused, ""},
      {"JSESSIONID=; c=d", Form::kRefused, ""},
      {"ab=cd", Form::kRefused, ""},
  };
  for (const auto& c : cases) {
    const SessionAnswer got = session_value_of(c.answer);
    EXPECT_EQ(got.form, c.form) << c.answer;
    EXPECT_EQ(got.value, c.value) << c.answer;
  }
}

constexpr const char* kTakenOut =
    "The session value was taken out of the cookie line pasted (the value of JSESSIONID).\n";
constexpr const char* kRefused =
    "the answer is a cookie line without a JSESSIONID value; copy the value of JSESSIONID "
    "alone, or a whole Cookie line that holds JSESSIONID=";

constexpr const char* kNoPath =
    "no path was given: type or paste the path of the phone list, or drag the file into this "
    "window";

// On a terminal the two answers that are easy to get wrong are looked at as
// soon as they are typed, and asked for again; the run then goes on as usual.
TEST_F(DriverRun, OnATerminalAPathOrSessionThatCannotWorkIsAskedForAgain) {
  serve({{"13800000001", testing::good_subscriber()}});
  const std::string list = phone_list({"13800000001"});
  const std::string pdf = dir_.file("list.pdf");
  std::ofstream(pdf) << "%PDF-1.4\n";
  const std::string typed =
      dir_.file("phonez.xlsx") + "\n" + dir_.path().string() + "\n\n" + pdf + "\n\"" + list +
      "\"\n" + "a=1; b=2\nCookie: a=1; JSESSIONID=" + testing::kSession + "; b=2\n流量\n5G\n月享\n";
  console_ = std::make_unique<testing::FakeConsole>(typed);
  console_->set_in_terminal(true);

  EXPECT_EQ(main(*console_, clock_, service_, address_), 1) << console_->out_text();

  std::string prompts;
  for (int i = 0; i < 5; ++i) prompts += kPrompts[0];
  prompts += kPrompts[1];
  prompts += all_prompts().substr(std::string(kPrompts[0]).size());
  EXPECT_EQ(console_->out_text().rfind(prompts + kStartLine, 0), 0u) << console_->out_text();
  const std::string err = console_->err_text();
  EXPECT_EQ(
      err.rfind(dir_.file("phonez.xlsx") + ": no such file\n" + dir_.path().string() +
                    ": is a folder\n" + kNoPath + "\n" + pdf +
                    ": is a PDF document, not a phone list; lists are read from .xlsx, "
                    ".xls, .ods and .csv files, web pages (HTML tables) and Excel 2003 XML\n" +
                    kRefused + "\n" + kTakenOut,
                0),
      0u)
      << err;
  EXPECT_EQ(console_->hidden_reads(), (std::vector<bool>{false, false, false, false, false, true,
                                                         true, false, false, false}));
  EXPECT_EQ(testing::result_rows(res_path()).size(), 2u);
  for (const auto& request : service_.requests()) {
    EXPECT_EQ(request.cookies, (Cookies{{"JSESSIONID", testing::kSession}}));
  }
  EXPECT_EQ(err.find(testing::kSession), std::string::npos);
}

// On a terminal each answer is looked at as it is typed. A session value that
// is empty (Enter alone, a paste that did not happen) or holds a control
// character (Ctrl+V where the console cannot paste) is asked for again at
// once, saying how to paste; a row copied from the developer tools' cookie
// table gives its value. An empty name is confirmed once, so that the line
// break a paste brought does not take it unseen: a text typed instead is the
// answer. One line says how many characters the hidden answer held, one
// repeats the three names as they will be used. Nothing typed is dropped.
TEST_F(DriverRun, OnATerminalEachAnswerIsCheckedAsItIsTyped) {
  const std::string session = testing::kSession;
  const std::string received = "received, " + std::to_string(session.size()) + " characters\n";
  const std::string nothing_pasted =
      "nothing was pasted for the session value; paste it with a right-click in the window "
      "(Ctrl+V works in the console of Windows 10 and in most terminals), then press Enter\n";
  const std::string control =
      "the session value holds a tab or another control character, which a session value never "
      "does (Ctrl+V in a console without paste gives one); copy the value of JSESSIONID alone "
      "and paste it with a right-click in the window (Ctrl+V works in the console of Windows 10 "
      "and in most terminals), then press Enter\n";
  const std::string confirm_activity =
      "Nothing was typed for the activity name. Press Enter again to leave it empty (the first "
      "one offered is taken), or type it now:\n";
  const std::string confirm_keyword =
      "Nothing was typed for the search keyword. Press Enter again to leave it empty (the first "
      "one offered is taken), or type it now:\n";
  const struct {
    const char* name;
    std::string typed;  // after the path
    std::string err;    // after the list's account is left out: the dialogue's lines
    std::size_t reads;
  } cases[] = {
      {"a developer tools row",
       "JSESSIONID\t" + session + "\t10.1.2.3\t/\tSession\t42\n流量\n5G\n月享\n",
       "The session value was taken out of the developer tools row pasted (the value of "
       "JSESSIONID).\n" +
           received + "Will search “流量”, then pick the activity “5G” and the means “月享”.\n",
       5},
      {"Enter alone, then Ctrl+V, then the value", "\n\x16\n" + session + "\n流量\n5G\n月享\n",
       nothing_pasted + control + received +
           "Will search “流量”, then pick the activity “5G” and the means “月享”.\n",
       7},
      {"a paste that brought a line break: the next text answers the emptied prompt",
       session + "\n流量\n\n5G\n月享\n",
       received + confirm_activity +
           "Will search “流量”, then pick the activity “5G” and the means “月享”.\n",
       6},
      {"an empty keyword kept with a second Enter", session + "\n\n\n5G\n月享\n",
       received + confirm_keyword +
           "Will search (empty: the first one), then pick the activity “5G” and the means "
           "“月享”.\n",
       6},
  };
  for (const auto& c : cases) {
    testing::ScratchDir dir;
    serve({{"13800000001", testing::good_subscriber()}});
    const std::string list = (dir.path() / "phones.xlsx").string();
    testing::write_phone_list(list, {"13800000001"});
    clock_ = testing::FakeClock{{local_time(2024, 5, 6, 7, 8, 9, 123456)}};
    service_.clear_requests();
    console_ = std::make_unique<testing::FakeConsole>(list + "\n" + c.typed);
    console_->set_in_terminal(true);

    EXPECT_EQ(main(*console_, clock_, service_, address_), 1) << c.name << console_->err_text();

    const std::string err = console_->err_text();
    EXPECT_EQ(err.rfind(c.err, 0), 0u) << c.name << "\n" << err;
    EXPECT_EQ(console_->hidden_reads().size(), c.reads) << c.name;
    ASSERT_FALSE(service_.requests().empty()) << c.name;
    for (const auto& request : service_.requests()) {
      EXPECT_EQ(request.cookies, (Cookies{{"JSESSIONID", session}})) << c.name;
    }
    EXPECT_EQ(err.find(session), std::string::npos) << c.name;
    EXPECT_EQ(console_->out_text().find(session), std::string::npos) << c.name;
    const auto rows = testing::result_rows(dir.file("phones20240506 07-08-09.xlsx"));
    EXPECT_EQ(rows.size(), 2u) << c.name;
  }
}

// Without a terminal the dialogue is as it always was: a developer tools row
// is a value with control characters, which ends the run after the five
// answers, and an empty name is taken without a word.
TEST_F(DriverRun, WithoutATerminalAnswersAreTakenAsTyped) {
  serve({{"13800000001", testing::good_subscriber()}});
  const std::string list = phone_list({"13800000001"});
  EXPECT_EQ(run(list + "\nJSESSIONID\t" + testing::kSession + "\thost\n流量\n\n月享\n"), -1);
  EXPECT_EQ(console_->out_text(),
            all_prompts() +
                "the value of the cookie JSESSIONID holds a control character (such as a line "
                "break) and cannot be sent\n");
  EXPECT_EQ(console_->err_text(), "");
  EXPECT_TRUE(service_.requests().empty());
}

// Without a terminal nobody can answer again: a session answer that cannot
// work ends the run at once, before the start line, creating nothing; a path
// is taken as it stands (the list's reading says what is wrong with it).
TEST_F(DriverRun, WithoutATerminalASessionThatCannotWorkEndsTheRunAtOnce) {
  EXPECT_EQ(run("/tmp/no such list.xlsx\na=1; b=2\n流量\n5G\n月享\n"), -1);
  EXPECT_EQ(console_->out_text(), std::string(kPrompts[0]) + kPrompts[1] + kRefused + "\n");
  EXPECT_EQ(clock_.reads(), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

// A clock that moves only when the run pauses or the user is slow: every
// time the run shows can be worked out exactly.
class MovingClock : public Clock {
 public:
  LocalTime now() override { return now_; }
  std::chrono::microseconds monotonic() override { return now_.time_since_epoch(); }
  void pause(double span) override { advance(span); }
  void advance(double span) { now_ += microseconds{std::llround(span * 1e6)}; }

 private:
  LocalTime now_ = local_time(2024, 5, 6, 7, 0, 0);
};

// 30 s at the first prompt.
class SlowTypist : public testing::FakeConsole {
 public:
  SlowTypist(std::string typed, MovingClock& clock)
      : FakeConsole(std::move(typed), true), clock_(clock) {}
  std::optional<std::string> read_line(const std::string& prompt, bool hide_echo) override {
    if (prompt == kPrompts[0]) clock_.advance(30);
    return FakeConsole::read_line(prompt, hide_echo);
  }

 private:
  MovingClock& clock_;
};

// Elapsed time counts from the start line; the estimate and the time per
// number leave the session pauses out, and the summary gives all three.
TEST_F(DriverRun, TimesCountFromTheStartLineAndLeavePausesOut) {
  nlohmann::ordered_json expired = testing::good_subscriber();
  expired["phone"] = {{"fault", "login_page"}};
  serve({{"13800000001", testing::good_subscriber()},
         {"13800000002", expired},
         {"13800000003", testing::good_subscriber()},
         {"13800000004", testing::good_subscriber()}});
  const std::string list = phone_list({"13800000001", "13800000002", "13800000003", "13800000004"});
  MovingClock clock;
  SlowTypist console(answers(list), clock);
  // Wide enough that no line leaves a part out.
  console.set_columns(200);

  EXPECT_EQ(main(console, clock, service_, address_), 1) << console.out_text();

  // Each progress line as it was last drawn before the next number.
  std::vector<std::string> lines;
  const std::string err = console.err_text();
  for (std::size_t at = err.find("\r\x1b[K"); at != std::string::npos;) {
    const std::size_t next = err.find("\r\x1b[K", at + 1);
    const std::string line = err.substr(at + 4, next == std::string::npos ? next : next - at - 4);
    if (line.find(" numbers, ") != std::string::npos && line.rfind("Session", 0) != 0) {
      lines.push_back(line.substr(0, line.find('\n')));
    }
    at = next;
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "0/4 numbers, 0 rows, 0 without a row, 0:00:00 elapsed",
                       "1/4 numbers, 1 row, 0 without a row, 0:00:01 elapsed, ETA 0:00:04",
                       "2/4 numbers, 1 row, 1 without a row, 2:46:44 elapsed, ETA 0:00:04",
                       "3/4 numbers, 2 rows, 1 without a row, 2:46:46 elapsed, ETA 0:00:02",
                       "4/4 numbers, 3 rows, 1 without a row, 2:46:48 elapsed"}))
      << err.substr(0, 2000);
  // While the pause is on, its countdown carries the estimate after it: the
  // 3.2 s of work so far for the one number done, times the three left.
  EXPECT_NE(err.find("Session pause: 2:46:40 left; 1/4 numbers, 1 row, 0 without a row, 0:00:03 "
                     "elapsed, ETA 0:00:09 after the pause"),
            std::string::npos)
      << err.substr(0, 2000);
  EXPECT_NE(err.find("took 2:46:48, paused 2:46:40, 2.0 s per number\n"), std::string::npos)
      << err.substr(err.size() - 600);
  EXPECT_NE(console.out_text().find("'2:46:48')"), std::string::npos) << console.out_text();
}

}  // namespace
}  // namespace offerscan
