// The built offerscan executable against the in-process simulator: answers
// on standard input (a pipe, or a pseudo-terminal for the hidden session
// value and Ctrl+C), the result workbook read back by openpyxl.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/xlsx/workbook.h"
#include "sim/simulator.h"
#include "support/files.h"
#include "support/scratch_dir.h"
#include "support/served_run.h"
#include "support/spreadsheet_readback.h"
#include "support/subscriber_scenarios.h"

namespace offerscan {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using namespace std::chrono_literals;

// Standard output of a run given all five answers: the five prompts, each
// answered without a line of its own, then the start line.
constexpr const char* kPromptsThenStart =
    "请输入excel文件路径:请输入状态码：请输入要搜索的活动名：请输入要选择的活动名："
    "请输入要选择的营销方式名：(";

const std::string kProgram = OFFERSCAN_BINARY_DIR "/offerscan";

// Waits up to `limit` for the child; kills it when it is still running then.
// Returns the wait status, or -1 when it had to be killed.
int wait_for(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(20ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

class EndToEnd : public testing::ServedRun {
 protected:
  std::string answers() const {
    return phone_list_path_ + "\n" + testing::kSession + "\n流量\n5G\n月享\n";
  }

  // Starts the program with `typed` as its standard input and its two output
  // streams going to files in the scratch folder.
  pid_t start(const std::string& typed, std::vector<std::string> args = {}) {
    const std::string in_path = dir_.file("stdin.txt");
    std::ofstream(in_path, std::ios::binary) << typed;
    const pid_t pid = fork();
    if (pid == 0) {
      const int in = open(in_path.c_str(), O_RDONLY);
      const int out = open(out_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open(err_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      std::vector<char*> argv{const_cast<char*>(kProgram.c_str())};
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(kProgram.c_str(), argv.data());
      _exit(127);
    }
    return pid;
  }

  std::string out_path() const { return dir_.file("stdout.txt"); }
  std::string err_path() const { return dir_.file("stderr.txt"); }

  // The one result workbook the run made beside the phone list.
  std::string result_path() const {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("phones2", 0) == 0 && entry.path().extension() == ".xlsx" &&
          !name.ends_with(" 未写入.xlsx")) {
        return entry.path().string();
      }
    }
    return "";
  }

  std::string phone_list_path_;
};

TEST_F(EndToEnd, ThreeNumbersPacedGiveTheExpectedWorkbook) {
  ordered_json dropped = testing::good_subscriber();
  dropped["activity"] = {{"fail", "查询失败"}};
  serve({{"13800000001", testing::good_subscriber()},
         {"13800000002", dropped},
         {"13800000003", testing::good_subscriber()}});
  phone_list_path_ = phone_list({"13800000001", "13800000002", "13800000003"});

  const pid_t pid = start(answers());
  const int status = wait_for(pid, 60s);

  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << testing::read_file(out_path());
  const std::string out = testing::read_file(out_path());
  EXPECT_EQ(out.rfind(kPromptsThenStart, 0), 0u) << out;
  EXPECT_NE(out.find("'Begin-----------------------')\n("), std::string::npos) << out;
  EXPECT_NE(out.find("'Finish-----------------------共耗时', '0:00:0"), std::string::npos) << out;
  EXPECT_EQ(out.find(testing::kSession), std::string::npos);

  const std::string result = result_path();
  ASSERT_FALSE(result.empty());
  const auto rows = testing::result_rows(result);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(json(rows[0]),
            json({"手机号", "营销活动", "营销方式", "姓名", "主套餐", "入网时间", "余额",
                  "用户状态", "近三个月均话费", "区县名称", "网格名称", "微网格名称"}));
  EXPECT_EQ(json(rows[1]), json(testing::good_row("13800000001")));
  EXPECT_EQ(json(rows[2]), json(testing::good_row("13800000003")));
  EXPECT_NE(testing::read_file(err_path())
                .find("2 rows written; 1 entry without a row (营销活动查询失败 1)\n"),
            std::string::npos)
      << testing::read_file(err_path());
}

// A list dropped onto the program arrives as its one argument: it answers the
// first question, shown as if typed, and the run asks only the other four.
TEST_F(EndToEnd, ListNamedAsTheArgumentAnswersTheFirstQuestion) {
  serve({{"13800000001", testing::good_subscriber()}});
  std::filesystem::create_directories(dir_.file("客户 数据"));
  phone_list_path_ = dir_.file("客户 数据/名单.xlsx");
  testing::write_phone_list(phone_list_path_, {"13800000001"});

  const pid_t pid =
      start(std::string(testing::kSession) + "\n流量\n5G\n月享\n", {phone_list_path_});
  const int status = wait_for(pid, 60s);

  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << testing::read_file(out_path());
  const std::string out = testing::read_file(out_path());
  EXPECT_EQ(out.rfind("请输入excel文件路径:" + phone_list_path_ + "\n请输入状态码：", 0), 0u)
      << out;
  std::string result;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.file("客户 数据"))) {
    if (entry.path().filename().string().rfind("名单2", 0) == 0) result = entry.path().string();
  }
  ASSERT_FALSE(result.empty()) << out;
  EXPECT_EQ(testing::result_rows(result).size(), 2u);
}

TEST_F(EndToEnd, MalformedAnswerEndsTheRunAndKeepsEarlierRows) {
  ordered_json malformed = testing::good_subscriber();
  malformed["phone"] = {{"body", ordered_json::array({1, 2})}};
  serve({{"13800000001", testing::good_subscriber()}, {"13800000002", malformed}});
  phone_list_path_ = phone_list({"13800000001", "13800000002", "13800000001"});

  const int status = wait_for(start(answers()), 60s);

  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string out = testing::read_file(out_path());
  EXPECT_EQ(out.find("Finish"), std::string::npos) << out;
  const auto last_line = out.substr(out.rfind('\n', out.size() - 2) + 1);
  EXPECT_NE(last_line.find("Begin"), 0u);
  EXPECT_GT(last_line.size(), 1u) << "a message, not an empty line";
  const auto rows = testing::result_rows(result_path());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(json(rows[1]), json(testing::good_row("13800000001")));
}

// Ctrl+C in the middle of the expired-session pause: the real pause is cut
// short, an empty line is printed and the row saved before stays.
TEST_F(EndToEnd, CtrlCDuringARunEndsItPromptlyKeepingSavedRows) {
  ordered_json expired = testing::good_subscriber();
  expired["phone"] = {{"fault", "login_page"}};
  serve({{"13800000001", testing::good_subscriber()}, {"13800000002", expired}});
  phone_list_path_ = phone_list({"13800000001", "13800000002", "13800000001"});

  const pid_t pid = start(answers());
  ASSERT_TRUE(eventually(
      [&] { return testing::read_file(out_path()).find("登录状态过期\n") != std::string::npos; },
      30s))
      << testing::read_file(out_path());
  kill(pid, SIGINT);
  const int status = wait_for(pid, 10s);

  ASSERT_TRUE(WIFEXITED(status)) << "still pausing after Ctrl+C";
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string out = testing::read_file(out_path());
  EXPECT_TRUE(out.ends_with("***********************************\n登录状态过期\n\n")) << out;
  const auto rows = testing::result_rows(result_path());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(json(rows[1]), json(testing::good_row("13800000001")));
}

// Runs the program on a pseudo-terminal, as a user at a console would.
class OnTerminal : public EndToEnd {
 protected:
  void start_on_terminal() {
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      execl(kProgram.c_str(), kProgram.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(pid_, 0);
  }
  void TearDown() override {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  // Reads what the terminal shows until `text` appears (or the time is up).
  bool read_until(const std::string& text, std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (screen_.find(text, seen_) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      pollfd watch{master_, POLLIN, 0};
      if (poll(&watch, 1, 100) <= 0) continue;
      char chunk[1024];
      const ssize_t got = read(master_, chunk, sizeof chunk);
      if (got <= 0) return screen_.find(text, seen_) != std::string::npos;
      screen_.append(chunk, static_cast<std::size_t>(got));
    }
    seen_ = screen_.find(text, seen_) + text.size();
    return true;
  }
  void type(const std::string& text) {
    ASSERT_EQ(write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void drain() { read_until("\x01never\x01", 2s); }

  pid_t pid_ = -1;
  int master_ = -1;
  std::string screen_;
  std::size_t seen_ = 0;
};

TEST_F(OnTerminal, SessionValueIsNotEchoedAndAppearsNowhere) {
  serve({{"13800000001", testing::good_subscriber()}});
  phone_list_path_ = phone_list({"13800000001"});
  start_on_terminal();

  ASSERT_TRUE(read_until("请输入excel文件路径:"));
  type(phone_list_path_ + "\n");
  ASSERT_TRUE(read_until("请输入状态码："));
  type(std::string(testing::kSession) + "\n");
  ASSERT_TRUE(read_until("请输入要搜索的活动名：")) << screen_;
  type("流量\n");
  ASSERT_TRUE(read_until("请输入要选择的活动名："));
  type("5G\n");
  ASSERT_TRUE(read_until("请输入要选择的营销方式名："));
  type("月享\n");
  ASSERT_TRUE(read_until("共耗时")) << screen_;
  const int status = wait_for(pid_, 20s);
  drain();

  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << screen_;
  // The typed path is echoed as usual; the session value is not.
  EXPECT_NE(screen_.find(phone_list_path_), std::string::npos);
  EXPECT_EQ(screen_.find(testing::kSession), std::string::npos) << screen_;
  // After the hidden answer: its line break, then the line that confirms it.
  EXPECT_NE(
      screen_.find("请输入状态码：\r\nreceived, " + std::to_string(std::strlen(testing::kSession)) +
                   " characters\r\n请输入要搜索的活动名："),
      std::string::npos)
      << screen_;
  const std::string result = result_path();
  ASSERT_FALSE(result.empty());
  EXPECT_EQ(testing::read_file(result).find(testing::kSession), std::string::npos);
  EXPECT_EQ(json(testing::result_rows(result)).dump().find(testing::kSession), std::string::npos);
  // The service did get it.
  ASSERT_FALSE(sim_->requests().empty());
  // The terminal's title: the old one pushed, the progress and the end shown,
  // the old one popped at exit.
  const auto pushed = screen_.find("\x1b[22;0t");
  const auto progress = screen_.find("\x1b]0;offerscan 0/1 0%\a");
  const auto end = screen_.find("\x1b]0;offerscan finished: 1 row, 0 without a row\a");
  const auto popped = screen_.rfind("\x1b[23;0t");
  ASSERT_NE(pushed, std::string::npos) << screen_;
  EXPECT_LT(pushed, progress);
  EXPECT_LT(progress, end);
  EXPECT_NE(end, std::string::npos);
  EXPECT_NE(popped, std::string::npos);
  EXPECT_LT(end, popped);
}

TEST_F(OnTerminal, CtrlCAtTheHiddenPromptRestoresEchoAndEndsWithAnEmptyLine) {
  phone_list_path_ = phone_list({"13800000001"});
  start_on_terminal();

  ASSERT_TRUE(read_until("请输入excel文件路径:"));
  type(phone_list_path_ + "\n");
  ASSERT_TRUE(read_until("请输入状态码："));
  type("half-typed");
  std::this_thread::sleep_for(200ms);
  type("\x03");
  const int status = wait_for(pid_, 10s);
  drain();

  ASSERT_TRUE(WIFEXITED(status)) << screen_;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(screen_.find("half-typed"), std::string::npos) << screen_;
  EXPECT_TRUE(screen_.ends_with("\r\n")) << screen_;
  EXPECT_EQ(screen_.find("Begin"), std::string::npos);
  termios after{};
  ASSERT_EQ(tcgetattr(master_, &after), 0);
  EXPECT_TRUE(after.c_lflag & ECHO) << "echo left off";
  EXPECT_EQ(result_path(), "");
}

}  // namespace
}  // namespace offerscan

namespace offerscan {
namespace {

// The files a run left in the scratch folder, by name, the inputs and the
// captured streams aside.
std::vector<std::string> files_left(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name != "phones.xlsx" && name != "stdin.txt" && name != "stdout.txt" &&
        name != "stderr.txt" && name.rfind("stdin", 0) != 0 && name.rfind("out", 0) != 0 &&
        name.rfind("err", 0) != 0) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string unwritten_of(const std::vector<std::string>& names, const std::filesystem::path& dir) {
  for (const std::string& name : names) {
    if (name.ends_with(" 未写入.xlsx")) return (dir / name).string();
  }
  return "";
}

class Trust : public EndToEnd {
 protected:
  // Starts the program with its streams in files named after `tag`, so that
  // several runs can go at once.
  pid_t start_as(const std::string& tag, const std::string& typed) {
    const std::string in_path = dir_.file("stdin-" + tag);
    std::ofstream(in_path, std::ios::binary) << typed;
    const std::string out = dir_.file("out-" + tag);
    const std::string err = dir_.file("err-" + tag);
    const pid_t pid = fork();
    if (pid == 0) {
      const int in_fd = open(in_path.c_str(), O_RDONLY);
      const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(in_fd, 0);
      dup2(out_fd, 1);
      dup2(err_fd, 2);
      execl(kProgram.c_str(), kProgram.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }
  std::string out_of(const std::string& tag) const {
    return testing::read_file(dir_.file("out-" + tag));
  }
  std::string err_of(const std::string& tag) const {
    return testing::read_file(dir_.file("err-" + tag));
  }
};

// Two runs started together on the same list: the second finds the first's
// lock, moves on to a later second, and both keep every row.
TEST_F(Trust, TwoRunsStartedTogetherKeepEveryRowOfBoth) {
  serve({{"13800000001", testing::good_subscriber()}, {"13800000002", testing::good_subscriber()}});
  phone_list_path_ = phone_list({"13800000001", "13800000002"});

  const pid_t first = start_as("a", answers());
  const pid_t second = start_as("b", answers());
  const int first_status = wait_for(first, 60s);
  const int second_status = wait_for(second, 60s);

  ASSERT_TRUE(WIFEXITED(first_status) && WIFEXITED(second_status));
  EXPECT_EQ(WEXITSTATUS(first_status), 0) << out_of("a");
  EXPECT_EQ(WEXITSTATUS(second_status), 0) << out_of("b");
  const std::vector<std::string> left = files_left(dir_.path());
  ASSERT_EQ(left.size(), 2u) << "two results, no lock file: " << ::testing::PrintToString(left);
  for (const std::string& name : left) {
    const auto rows = testing::result_rows((dir_.path() / name).string());
    ASSERT_EQ(rows.size(), 3u) << name;
    EXPECT_EQ(json(rows[1]), json(testing::good_row("13800000001")));
    EXPECT_EQ(json(rows[2]), json(testing::good_row("13800000002")));
  }
}

// A list that cannot be read ends the run after the start line with one line
// naming the list, and leaves nothing beside it.
TEST_F(Trust, UnreadableListLeavesNothing) {
  serve({{"13800000001", testing::good_subscriber()}});
  const struct {
    const char* name;
    std::function<std::string(const testing::ScratchDir&)> make;  // the path typed
  } cases[] = {
      {"missing", [](const testing::ScratchDir& d) { return d.file("phones.xlsx"); }},
      {"not a workbook",
       [](const testing::ScratchDir& d) {
         // A zip's signature and then none: plain text would be read as a text list.
         std::ofstream(d.file("phones.xlsx")) << "PK\x03\x04 13800000001 not a list";
         return d.file("phones.xlsx");
       }},
      {"a PDF document",
       [](const testing::ScratchDir& d) {
         std::ofstream(d.file("phones.xlsx")) << "%PDF-1.4\n13800000001\n%%EOF\n";
         return d.file("phones.xlsx");
       }},
      {"a folder",
       [](const testing::ScratchDir& d) {
         std::filesystem::create_directory(d.file("phones.xlsx"));
         return d.file("phones.xlsx");
       }},
  };
  for (const auto& c : cases) {
    testing::ScratchDir dir;
    phone_list_path_ = c.make(dir);
    const int status = wait_for(start(answers()), 30s);
    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(status), 1) << c.name;
    const std::string out = testing::read_file(out_path());
    const std::string last = out.substr(out.rfind('\n', out.size() - 2) + 1);
    EXPECT_EQ(last.rfind(phone_list_path_, 0), 0u) << c.name << ": " << out;
    EXPECT_NE(out.find("Begin"), std::string::npos) << c.name;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      names.push_back(entry.path().filename().string());
    }
    const std::vector<std::string> expected = std::string(c.name) == "missing"
                                                  ? std::vector<std::string>{}
                                                  : std::vector<std::string>{"phones.xlsx"};
    EXPECT_EQ(names, expected) << c.name;
  }
  EXPECT_TRUE(sim_->requests().empty());
}

// Every number without a row is in the " 未写入" workbook with its reason and
// what the service said or offered; real programs open it, and given as the
// phone list it re-runs exactly those numbers.
TEST_F(Trust, NumbersWithoutARowAreRecordedAndRerunAsAList) {
  ordered_json activity_fails = testing::good_subscriber();
  activity_fails["activity"] = {{"fail", "活动查询失败：系统繁忙"}};
  ordered_json no_activity = testing::good_subscriber();
  no_activity["activity"]["ok"] = ordered_json::array(
      {testing::activity_record("4G老用户回馈"), testing::activity_record("宽带融合")});
  ordered_json no_means = testing::good_subscriber();
  no_means["means"]["ok"] = ordered_json::array({testing::means_record("日租卡")});
  ordered_json unknown_profile = testing::good_subscriber();
  unknown_profile["details"] = {{"resultcode", "0002"}};
  ordered_json not_json = testing::good_subscriber();
  not_json["activity"] = {{"raw", "oops"}, {"status", 502}, {"content_type", "text/plain"}};
  serve({{"13800000001", testing::good_subscriber()},
         {"13800000002", activity_fails},
         {"13800000003", no_activity},
         {"13800000004", no_means},
         {"13800000005", unknown_profile},
         {"13800000006", not_json},
         {"13900000000", {{"phone", {{"fail", "用户不存在"}}}}}});
  phone_list_path_ = phone_list({"13800000001", "13800000002", "13800000003", "13800000004",
                                 "13800000005", "13800000006", "13900000000"});

  const int status = wait_for(start(answers()), 60s);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << testing::read_file(out_path());

  const std::string unwritten = unwritten_of(files_left(dir_.path()), dir_.path());
  ASSERT_FALSE(unwritten.empty());
  const testing::CellRows expected = {
      {"手机号", "原因", "说明"},
      {"13800000002", "营销活动查询失败", "活动查询失败：系统繁忙"},
      {"13800000003", "没有匹配的营销活动", "服务提供的营销活动：4G老用户回馈、宽带融合"},
      {"13800000004", "没有匹配的营销方式", "服务提供的营销方式：日租卡"},
      {"13800000005", "用户资料查询失败", "未查询到该用户信息"},
      {"13800000006", "营销活动查询失败", "应答不是 JSON（HTTP 状态 502） (oops)"},
      {"13900000000", "用户信息查询失败", "用户不存在"},
  };
  EXPECT_EQ(testing::read_with_openpyxl(unwritten).active_rows(), expected);
  EXPECT_EQ(testing::read_with_libreoffice({unwritten}).at(0), expected);
  const std::string err = testing::read_file(err_path());
  EXPECT_NE(err.find("Read 7 numbers from sheet"), std::string::npos) << err;
  EXPECT_NE(err.find("numbers without a row: " + unwritten), std::string::npos) << err;

  // The file as the next run's phone list.
  sim_->clear_requests();
  phone_list_path_ = unwritten;
  const int again = wait_for(start(answers()), 60s);
  ASSERT_TRUE(WIFEXITED(again));
  EXPECT_EQ(WEXITSTATUS(again), 0);
  std::vector<std::string> looked_up;
  for (const auto& request : sim_->requests()) {
    if (testing::endpoint_of(request) == "phone") {
      looked_up.push_back(json::parse(request.body).at("serviceno").get<std::string>());
    }
  }
  EXPECT_EQ(looked_up, (std::vector<std::string>{"13800000002", "13800000003", "13800000004",
                                                 "13800000005", "13800000006", "13900000000"}));
  EXPECT_NE(testing::read_file(err_path()).find("; skipped A1 (\"手机号\")"), std::string::npos)
      << testing::read_file(err_path());
}

// An error or Ctrl+C: the failure line names the number and its row, and the
// number stopped at and every number after it are recorded in one save.
TEST_F(Trust, EarlyEndRecordsTheStoppedNumberAndTheRest) {
  ordered_json malformed = testing::good_subscriber();
  malformed["phone"]["ok"].erase("CUR_FEE");
  ordered_json slow = testing::good_subscriber();
  slow["activity"]["delay_ms"] = 20000;
  const struct {
    const char* name;
    ordered_json second;
    bool interrupt;
    std::string last_line;             // the end of standard output
    std::vector<std::string> stopped;  // the stopped number's row (reason, start of the detail)
  } cases[] = {
      {"error",
       malformed,
       false,
       "number 13800000002 (row 3 of the list): the subscriber record has no member \"CUR_FEE\"\n",
       {"13800000002", "运行中止", "用户信息记录缺少成员“CUR_FEE”"}},
      {"ctrl_c", slow, true, "\n", {"13800000002", "运行被中断", "Ctrl+C 或结束信号"}},
  };
  for (const auto& c : cases) {
    serve({{"13800000001", testing::good_subscriber()}, {"13800000002", c.second}});
    testing::ScratchDir dir;
    phone_list_path_ = (dir.path() / "phones.xlsx").string();
    // A header row: the failure line counts rows of the list, not numbers.
    testing::write_phone_list(phone_list_path_,
                              {"号码", "13800000001", "13800000002", "13800000003", "13800000004"});
    const pid_t pid = start(answers());
    if (c.interrupt) {
      ASSERT_TRUE(eventually(
          [&] {
            for (const auto& r : sim_->requests()) {
              if (testing::endpoint_of(r) == "activity" &&
                  r.body.find("13800000002") != std::string::npos) {
                return true;
              }
            }
            return false;
          },
          30s));
      kill(pid, SIGINT);
    }
    const auto stop_sent = std::chrono::steady_clock::now();
    const int status = wait_for(pid, 30s);
    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(status), 1) << c.name;
    if (c.interrupt) {
      EXPECT_LT(std::chrono::steady_clock::now() - stop_sent, 2s);
    }
    const std::string out = testing::read_file(out_path());
    EXPECT_TRUE(out.ends_with(c.last_line)) << c.name << ": " << out;

    const std::vector<std::string> left = files_left(dir.path());
    const std::string unwritten = unwritten_of(left, dir.path());
    ASSERT_FALSE(unwritten.empty()) << c.name;
    const testing::CellRows rows = testing::read_with_openpyxl(unwritten).active_rows();
    ASSERT_EQ(rows.size(), 4u) << c.name;
    EXPECT_EQ(rows[1], c.stopped) << c.name;
    EXPECT_EQ(rows[2], (std::vector<std::string>{"13800000003", "未处理"})) << c.name;
    EXPECT_EQ(rows[3], (std::vector<std::string>{"13800000004", "未处理"})) << c.name;
    for (const std::string& name : left) {
      EXPECT_FALSE(name.ends_with(".lock")) << c.name << ": lock file left";
    }
    ASSERT_EQ(left.size(), 2u) << c.name;
    const auto results = testing::result_rows((dir.path() / left.back()).string());
    ASSERT_EQ(results.size(), 2u) << c.name << ": " << left.back();
    EXPECT_EQ(json(results[1]), json(testing::good_row("13800000001")));
    sim_.reset();
  }
}

// What a paste brings, on a terminal: a row copied from the developer tools'
// cookie table gives its session value; a name pasted with a line break
// after it leaves the next prompt empty, which is confirmed before it is
// taken, so the text typed next answers that prompt; one line repeats the
// names as they will be used.
TEST_F(OnTerminal, APastedDeveloperToolsRowAndATrailingLineBreakAreTakenAsMeant) {
  serve({{"13800000001", testing::good_subscriber()}});
  phone_list_path_ = phone_list({"13800000001"});
  start_on_terminal();

  ASSERT_TRUE(read_until("请输入excel文件路径:"));
  type(phone_list_path_ + "\n");
  ASSERT_TRUE(read_until("请输入状态码："));
  type("JSESSIONID\t" + std::string(testing::kSession) + "\t10.1.2.3\t/\tSession\t38\n");
  ASSERT_TRUE(read_until("taken out of the developer tools row")) << screen_;
  ASSERT_TRUE(
      read_until("received, " + std::to_string(std::strlen(testing::kSession)) + " characters"))
      << screen_;
  ASSERT_TRUE(read_until("请输入要搜索的活动名：")) << screen_;
  type("流量\n\n");
  ASSERT_TRUE(read_until("Nothing was typed for the activity name")) << screen_;
  type("5G\n");
  ASSERT_TRUE(read_until("请输入要选择的营销方式名：")) << screen_;
  type("月享\n");
  ASSERT_TRUE(read_until("Will search “流量”, then pick the activity “5G” and the means “月享”."))
      << screen_;
  ASSERT_TRUE(read_until("共耗时")) << screen_;
  const int status = wait_for(pid_, 20s);
  drain();

  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << screen_;
  EXPECT_EQ(screen_.find(testing::kSession), std::string::npos) << screen_;
  const auto rows = testing::result_rows(result_path());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(json(rows[1]), json(testing::good_row("13800000001")));
}

// The expired-session pause on a terminal: the cause is said on standard
// error, a pasted renewed session (not echoed) ends the pause at once and is
// used from then on; an empty line ends it keeping the old value, and a
// number that meets the same failure after its retry is given up, after a
// second banner and pause, while the run goes on.
class TrustOnTerminal : public OnTerminal {
 protected:
  void answer_prompts() {
    ASSERT_TRUE(read_until("请输入excel文件路径:"));
    type(phone_list_path_ + "\n");
    ASSERT_TRUE(read_until("请输入状态码："));
    type(std::string(testing::kSession) + "\n");
    ASSERT_TRUE(read_until("请输入要搜索的活动名："));
    type("流量\n");
    ASSERT_TRUE(read_until("请输入要选择的活动名："));
    type("5G\n");
    ASSERT_TRUE(read_until("请输入要选择的营销方式名："));
    type("月享\n");
  }
};

TEST_F(TrustOnTerminal, RenewedSessionPastedDuringThePauseResumesAtOnce) {
  sim_ = std::make_unique<sim::Simulator>(
      ordered_json{{"session", testing::kSession},
                   {"renewed_session", "N3W-renewed-session"},
                   {"expire_after", 5},
                   {"phones",
                    {{"13800000001", testing::good_subscriber()},
                     {"13800000002", testing::good_subscriber()}}}});
  sim_->start();
  setenv("OFFERSCAN_SERVICE_URL", sim_->base_url().c_str(), 1);
  phone_list_path_ = phone_list({"13800000001", "13800000002"});
  start_on_terminal();
  answer_prompts();

  ASSERT_TRUE(read_until("登录状态过期")) << screen_;
  ASSERT_TRUE(read_until("HTML page (HTTP status 200")) << screen_;
  ASSERT_TRUE(read_until("Session pause:")) << screen_;
  const auto pasted = std::chrono::steady_clock::now();
  type("N3W-renewed-session\n");
  ASSERT_TRUE(read_until("共耗时")) << screen_;
  EXPECT_LT(std::chrono::steady_clock::now() - pasted, 10s);
  const int status = wait_for(pid_, 20s);
  drain();

  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << screen_;
  EXPECT_EQ(screen_.find("N3W-renewed-session"), std::string::npos) << "echoed: " << screen_;
  const auto rows = testing::result_rows(result_path());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(json(rows[2]), json(testing::good_row("13800000002")));
  const auto requests = sim_->requests();
  EXPECT_NE(requests.back().headers.find("Cookie")->second.find("N3W-renewed-session"),
            std::string::npos);
}

// A page the service sends for one number (with status 200, as a login page
// comes; a 5xx page would cost the number without a pause): Enter alone at
// the pause renews nothing, so the retry's page gives the number up without a second pause; a
// renewed value pasted that fails too brings the banner and the pause again
// (someone is at the desk). Either way the run goes on to the end.
TEST_F(TrustOnTerminal, LookupThatAlwaysMeetsAnHtmlPageIsGivenUp) {
  const struct {
    const char* name;
    std::vector<std::string> typed;  // one line at each pause
  } cases[] = {
      {"Enter alone", {"\n"}},
      {"a renewed value that meets the page too, then Enter", {"N3W-renewed-value\n", "\n"}},
  };
  for (const auto& c : cases) {
    testing::ScratchDir dir;
    ordered_json html = testing::good_subscriber();
    html["phone"] = {{"raw", "<html><head><title>Service Unavailable</title></head></html>"},
                     {"status", 200},
                     {"content_type", "text/html"}};
    // The renewed value is a good one: the page is the number's own.
    ordered_json scenario =
        testing::scenario_of({{"13800000001", html}, {"13800000002", testing::good_subscriber()}});
    scenario["renewed_session"] = "N3W-renewed-value";
    sim_ = std::make_unique<sim::Simulator>(scenario);
    sim_->start();
    setenv("OFFERSCAN_SERVICE_URL", sim_->base_url().c_str(), 1);
    phone_list_path_ = (dir.path() / "phones.xlsx").string();
    testing::write_phone_list(phone_list_path_, {"13800000001", "13800000002"});
    screen_.clear();
    seen_ = 0;
    start_on_terminal();
    answer_prompts();

    for (const std::string& line : c.typed) {
      ASSERT_TRUE(read_until("HTML page (HTTP status 200, \"Service Unavailable\")"))
          << c.name << screen_;
      ASSERT_TRUE(read_until("Session pause:")) << c.name << screen_;
      type(line);
    }
    ASSERT_TRUE(read_until("given up")) << c.name << screen_;
    ASSERT_TRUE(read_until("共耗时")) << c.name << screen_;
    const int status = wait_for(pid_, 20s);
    drain();
    close(master_);
    master_ = -1;
    pid_ = -1;

    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.name << screen_;
    EXPECT_EQ(screen_.find("N3W-renewed-value"), std::string::npos) << "echoed: " << screen_;
    // The banner's line; the summary names the 原因 登录状态过期（...） too.
    std::size_t banners = 0;
    const std::string banner = "登录状态过期";
    for (std::size_t at = screen_.find(banner); at != std::string::npos;
         at = screen_.find(banner, at + 1)) {
      const std::size_t after = at + banner.size();
      if (after < screen_.size() && (screen_[after] == '\r' || screen_[after] == '\n')) ++banners;
    }
    EXPECT_EQ(banners, c.typed.size()) << c.name << ": one pause each: " << screen_;
    const std::vector<std::string> left = files_left(dir.path());
    std::string result;
    for (const std::string& name : left) {
      if (name.starts_with("phones2") && !name.ends_with(" 未写入.xlsx")) result = name;
    }
    ASSERT_FALSE(result.empty()) << c.name;
    const auto rows = testing::result_rows((dir.path() / result).string());
    ASSERT_EQ(rows.size(), 2u) << c.name;
    EXPECT_EQ(json(rows[1]), json(testing::good_row("13800000002")));
    const std::string unwritten = unwritten_of(left, dir.path());
    ASSERT_FALSE(unwritten.empty()) << c.name;
    const testing::CellRows recorded = testing::read_with_openpyxl(unwritten).active_rows();
    ASSERT_EQ(recorded.size(), 2u) << c.name;
    ASSERT_EQ(recorded[1].size(), 3u) << c.name;
    EXPECT_EQ(recorded[1][0], "13800000001") << c.name;
    EXPECT_EQ(recorded[1][1], "登录状态过期（暂停后重试仍失败）") << c.name;
    EXPECT_TRUE(recorded[1][2].starts_with("服务返回了网页")) << c.name << recorded[1][2];
  }
}

// A session that dies at number 2 with someone pressing Enter alone at the
// one pause: numbers 3 and 4 are given up without a pause, number 5 ends the
// run, and result plus " 未写入" hold every number once.
TEST_F(TrustOnTerminal, DeadSessionCostsOnePauseAndEndsTheRun) {
  std::vector<std::string> phones;
  ordered_json entries = ordered_json::object();
  for (int i = 1; i <= 6; ++i) {
    phones.push_back("1380000000" + std::to_string(i));
    entries[phones.back()] = testing::good_subscriber();
  }
  sim_ = std::make_unique<sim::Simulator>(
      ordered_json{{"session", testing::kSession}, {"expire_after", 5}, {"phones", entries}});
  sim_->start();
  setenv("OFFERSCAN_SERVICE_URL", sim_->base_url().c_str(), 1);
  phone_list_path_ = phone_list(phones);
  start_on_terminal();
  answer_prompts();

  ASSERT_TRUE(read_until("Session pause:")) << screen_;
  type("\n");
  ASSERT_TRUE(read_until("number 13800000005 (row 5 of the list): 登录状态过期")) << screen_;
  const int status = wait_for(pid_, 20s);
  drain();

  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << screen_;
  EXPECT_EQ(screen_.find("left", seen_), std::string::npos) << "a second pause: " << screen_;
  const auto rows = testing::result_rows(result_path());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(json(rows[1]), json(testing::good_row("13800000001")));
  const std::string unwritten = unwritten_of(files_left(dir_.path()), dir_.path());
  ASSERT_FALSE(unwritten.empty());
  const testing::CellRows recorded = testing::read_with_openpyxl(unwritten).active_rows();
  std::vector<std::string> reasons;
  for (std::size_t i = 1; i < recorded.size(); ++i) {
    EXPECT_EQ(recorded[i][0], phones[i]);
    reasons.push_back(recorded[i][1]);
  }
  EXPECT_EQ(reasons,
            (std::vector<std::string>{
                "登录状态过期（暂停后重试仍失败）", "登录状态过期（未续期，未再暂停）",
                "登录状态过期（未续期，未再暂停）", "登录状态过期（会话失效）", "未处理"}));
}

}  // namespace
}  // namespace offerscan

namespace offerscan {
namespace {

const std::string kTakenOut =
    "The session value was taken out of the cookie line pasted (the value of JSESSIONID).";

// Every file the run left beside the list, as text to search: plain files as
// they are, workbooks as the cells they hold. The run's standard input (which
// holds what was typed) aside.
std::string everything_left(const std::filesystem::path& dir) {
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("stdin", 0) == 0 || name == "phones.xlsx") continue;
    text += name + "\n";
    text += name.ends_with(".xlsx") ? json(testing::result_rows(entry.path().string())).dump()
                                    : testing::read_file(entry.path().string());
  }
  return text;
}

// The forms a browser shows the session value in: each reaches the service as
// the one cookie JSESSIONID with that value, the dialogue on standard output
// is the same as for the bare value, and the value is nowhere else.
TEST_F(EndToEnd, SessionValueInEachFormABrowserShowsReachesTheServiceAlone) {
  const std::string value = testing::kSession;
  const struct {
    std::string typed;
    bool from_line;
  } cases[] = {
      {value, false},
      {"JSESSIONID=" + value, true},
      {"JSESSIONID=" + value + ";", true},
      {"a=b; JSESSIONID=" + value + "; c=d", true},
      {"Cookie: a=b; JSESSIONID=" + value + "; c=d", true},
  };
  for (const auto& c : cases) {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      std::filesystem::remove_all(entry.path());
    }
    serve({{"13800000001", testing::good_subscriber()}});
    phone_list_path_ = phone_list({"13800000001"});
    const pid_t pid = start(phone_list_path_ + "\n" + c.typed + "\n流量\n5G\n月享\n");
    const int status = wait_for(pid, 30s);

    ASSERT_TRUE(WIFEXITED(status)) << c.typed;
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.typed;
    const std::string out = testing::read_file(out_path());
    EXPECT_EQ(out.rfind(kPromptsThenStart, 0), 0u) << out;
    const std::string err = testing::read_file(err_path());
    EXPECT_EQ(err.find(kTakenOut) != std::string::npos, c.from_line) << c.typed << ": " << err;
    const auto requests = sim_->requests();
    EXPECT_EQ(requests.size(), 5u) << c.typed;
    for (const auto& request : requests) {
      EXPECT_EQ(request.headers.find("Cookie")->second, "JSESSIONID=" + value) << c.typed;
    }
    EXPECT_EQ(testing::result_rows(result_path()).size(), 2u) << c.typed;
    const std::string left = everything_left(dir_.path());
    EXPECT_NE(left.find("13800000001"), std::string::npos) << "the search sees the result";
    EXPECT_EQ(left.find(value), std::string::npos) << c.typed;
  }
}

// Name=value pairs without a JSESSIONID: nothing the service could take. The
// run ends at once with what to copy, before the start line, creating nothing.
TEST_F(EndToEnd, CookieLineWithoutTheSessionEndsTheRunBeforeAnythingIsCreated) {
  serve({{"13800000001", testing::good_subscriber()}});
  phone_list_path_ = phone_list({"13800000001"});
  const pid_t pid = start(phone_list_path_ + "\nCookie: a=b; theme=dark\n流量\n5G\n月享\n");
  const int status = wait_for(pid, 30s);

  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(testing::read_file(out_path()),
            "请输入excel文件路径:请输入状态码：the answer is a cookie line without a JSESSIONID "
            "value; copy the value of JSESSIONID alone, or a whole Cookie line that holds "
            "JSESSIONID=\n");
  EXPECT_EQ(result_path(), "");
  EXPECT_TRUE(sim_->requests().empty());
}

// A list whose name carries a date keeps it in the result's name, and the
// workbook of numbers without a row and the lock follow it.
TEST_F(EndToEnd, DatedListNameIsKeptInTheResultNames) {
  ordered_json dropped = testing::good_subscriber();
  dropped["activity"] = {{"fail", "查询失败"}};
  serve({{"13800000001", testing::good_subscriber()}, {"13800000002", dropped}});
  phone_list_path_ = dir_.file("5.20 名单.xlsx");
  testing::write_phone_list(phone_list_path_, {"13800000001", "13800000002"});
  const int status = wait_for(start(answers()), 30s);

  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << testing::read_file(out_path());
  std::vector<std::string> made;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("5.20 名单2", 0) == 0)
      made.push_back(name.substr(std::string("5.20 名单").size()));
  }
  std::sort(made.begin(), made.end());
  ASSERT_EQ(made.size(), 2u) << testing::read_file(err_path());
  EXPECT_TRUE(made[0].ends_with(" 未写入.xlsx")) << made[0];
  EXPECT_EQ(made[0].size(), std::string("20240506 07-08-09 未写入.xlsx").size()) << made[0];
  EXPECT_EQ(made[1].size(), std::string("20240506 07-08-09.xlsx").size()) << made[1];
}

// The seconds of an "H:MM:SS" text that follows `after` in `text`; -1 when absent.
long seconds_after(const std::string& text, const std::string& after) {
  const std::size_t at = text.find(after);
  if (at == std::string::npos) return -1;
  long h = 0;
  long m = 0;
  long sec = 0;
  if (std::sscanf(text.c_str() + at + after.size(), "%ld:%ld:%ld", &h, &m, &sec) != 3) return -1;
  return h * 3600 + m * 60 + sec;
}

// On a terminal a path that names no file, a folder or an empty answer is
// said at once and asked for again, and so is a cookie line without the
// session; then the run goes on. Its times are those of the run alone: the
// time spent at the prompts is not counted, nor is the session pause in the
// estimate or the time per number.
TEST_F(TrustOnTerminal, WrongAnswersAreAskedAgainAndTimesAreTheRunsOwn) {
  sim_ = std::make_unique<sim::Simulator>(
      ordered_json{{"session", testing::kSession},
                   {"renewed_session", "N3W-renewed-session"},
                   {"expire_after", 5},
                   {"phones",
                    {{"13800000001", testing::good_subscriber()},
                     {"13800000002", testing::good_subscriber()},
                     {"13800000003", testing::good_subscriber()}}}});
  sim_->start();
  setenv("OFFERSCAN_SERVICE_URL", sim_->base_url().c_str(), 1);
  phone_list_path_ = phone_list({"13800000001", "13800000002", "13800000003"});
  start_on_terminal();

  const std::string missing = dir_.file("phonez.xlsx");
  for (const std::string& wrong : {missing, dir_.path().string(), std::string()}) {
    ASSERT_TRUE(read_until("请输入excel文件路径:")) << screen_;
    type(wrong + "\n");
  }
  ASSERT_TRUE(read_until("请输入excel文件路径:")) << screen_;
  EXPECT_NE(screen_.find(missing + ": no such file"), std::string::npos) << screen_;
  EXPECT_NE(screen_.find(dir_.path().string() + ": is a folder"), std::string::npos) << screen_;
  type(phone_list_path_ + "\n");
  ASSERT_TRUE(read_until("请输入状态码："));
  type("a=b; c=d\n");
  ASSERT_TRUE(read_until("copy the value of JSESSIONID alone")) << screen_;
  ASSERT_TRUE(read_until("请输入状态码："));
  type("JSESSIONID=" + std::string(testing::kSession) + ";\n");
  ASSERT_TRUE(read_until("请输入要搜索的活动名：")) << screen_;
  type("流量\n");
  ASSERT_TRUE(read_until("请输入要选择的活动名："));
  type("5G\n");
  ASSERT_TRUE(read_until("请输入要选择的营销方式名："));
  std::this_thread::sleep_for(4s);  // a slow answer: not part of the run
  type("月享\n");
  ASSERT_TRUE(read_until("Begin")) << screen_;
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(read_until("Session pause:")) << screen_;
  const auto pause_seen = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(3s);
  type("N3W-renewed-session\n");
  const auto pasted = std::chrono::steady_clock::now();
  ASSERT_TRUE(read_until("共耗时")) << screen_;
  const auto finished = std::chrono::steady_clock::now();
  const int status = wait_for(pid_, 20s);
  drain();

  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << screen_;
  EXPECT_EQ(screen_.find(testing::kSession), std::string::npos) << screen_;
  EXPECT_EQ(testing::result_rows(result_path()).size(), 4u);

  using seconds_d = std::chrono::duration<double>;
  const double run = seconds_d(finished - started).count();
  const double paused = seconds_d(pasted - pause_seen).count();
  const long took = seconds_after(screen_, "took ");
  const long paused_shown = seconds_after(screen_, "paused ");
  // Whole seconds, rounded down, of times read here a little late.
  EXPECT_GE(took, static_cast<long>(run * 0.9) - 1) << screen_;
  EXPECT_LE(took, static_cast<long>(run * 1.1)) << screen_;
  EXPECT_GE(paused_shown, static_cast<long>(paused * 0.9) - 1) << screen_;
  EXPECT_LE(paused_shown, static_cast<long>(paused * 1.1) + 1) << screen_;
  double per_number = 0;
  const std::size_t per = screen_.find(" s per number");
  ASSERT_NE(per, std::string::npos) << screen_;
  per_number = std::stod(screen_.substr(screen_.rfind(' ', per - 1) + 1));
  const double expected = (run - paused) / 3;
  EXPECT_NEAR(per_number, expected, expected * 0.1 + 0.05) << screen_;
  // After the first number: the time it took, twice over for the two left;
  // the 4 s at the prompt nowhere.
  const std::string first = "1/3 numbers, 1 row, 0 without a row, ";
  const long elapsed = seconds_after(screen_, first);
  const long eta =
      seconds_after(screen_, first + "0:00:0" + std::to_string(elapsed % 10) + " elapsed, ETA ");
  EXPECT_GE(elapsed, 1) << screen_;
  EXPECT_LE(elapsed, 3) << screen_;
  EXPECT_GE(eta, 2 * elapsed) << screen_;
  EXPECT_LE(eta, 2 * elapsed + 1) << screen_;
}

}  // namespace
}  // namespace offerscan
