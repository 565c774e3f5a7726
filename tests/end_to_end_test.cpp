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

#include <chrono>
#include <cstdlib>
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
  pid_t start(const std::string& typed) {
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
      execl(kProgram.c_str(), kProgram.c_str(), static_cast<char*>(nullptr));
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
      if (name.rfind("phones2", 0) == 0 && entry.path().extension() == ".xlsx") {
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
  EXPECT_EQ(
      out.rfind("请输入excel文件路径:请输入状态码：请输入要搜索的活动名：请输入要选择的活动名："
                "请输入要选择的营销方式名：(",
                0),
      0u)
      << out;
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
                .find("2 rows written; 1 number without a row (activity search "
                      "failed 1)"),
            std::string::npos)
      << testing::read_file(err_path());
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
  EXPECT_NE(screen_.find("请输入状态码：\r\n请输入要搜索的活动名："), std::string::npos) << screen_;
  const std::string result = result_path();
  ASSERT_FALSE(result.empty());
  EXPECT_EQ(testing::read_file(result).find(testing::kSession), std::string::npos);
  EXPECT_EQ(json(testing::result_rows(result)).dump().find(testing::kSession), std::string::npos);
  // The service did get it.
  ASSERT_FALSE(sim_->requests().empty());
}

TEST_F(OnTerminal, CtrlCAtTheHiddenPromptRestoresEchoAndEndsWithAnEmptyLine) {
  phone_list_path_ = dir_.file("phones.xlsx");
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
