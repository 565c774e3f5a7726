// The built offerscan in each language against the in-process simulator: the
// contract texts on standard output (prompts, start and finish lines, banner)
// are the same bytes under LANG=zh_CN.UTF-8 and LANG=C.UTF-8, while the
// tool's own messages follow the language.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/served_run.h"

namespace offerscan {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;

const std::string kProgram = OFFERSCAN_BINARY_DIR "/offerscan";

struct Language {
  const char* name;
  const char* lang;
};
constexpr Language kChinese{"zh", "zh_CN.UTF-8"};
constexpr Language kEnglish{"en", "C.UTF-8"};

struct RunOutput {
  std::string out, err;
  int status = -1;  // exit status, -1 when it did not exit by itself
};

// Times and durations differ from run to run; the texts around them must not.
std::string without_digits(std::string text) {
  for (char& c : text) {
    if (c >= '0' && c <= '9') c = '#';
  }
  return text;
}

class LanguageEndToEnd : public testing::ServedRun {
 protected:
  // Runs the program with LANG set to the language's locale (the other
  // language variables unset) and `typed` on standard input. With
  // `interrupt_after`, sends SIGINT once standard output holds that text.
  RunOutput run(const Language& language, const std::string& typed,
                std::vector<std::string> args = {}, const std::string& interrupt_after = "") {
    const std::string in_path = dir_.file(std::string("stdin-") + language.name);
    const std::string out_path = dir_.file(std::string("stdout-") + language.name);
    const std::string err_path = dir_.file(std::string("stderr-") + language.name);
    std::ofstream(in_path, std::ios::binary) << typed;
    const pid_t pid = fork();
    if (pid == 0) {
      for (const char* name : {"OFFERSCAN_LANG", "LC_ALL", "LC_MESSAGES"}) unsetenv(name);
      setenv("LANG", language.lang, 1);
      dup2(open(in_path.c_str(), O_RDONLY), 0);
      dup2(open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
      dup2(open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
      std::vector<char*> argv{const_cast<char*>(kProgram.c_str())};
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(kProgram.c_str(), argv.data());
      _exit(127);
    }
    RunOutput result;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    bool interrupted = false;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the run did not end";
        break;
      }
      if (!interrupt_after.empty() && !interrupted &&
          testing::read_file(out_path).find(interrupt_after) != std::string::npos) {
        kill(pid, SIGINT);
        interrupted = true;
      }
      std::this_thread::sleep_for(20ms);
    }
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    result.out = testing::read_file(out_path);
    result.err = testing::read_file(err_path);
    return result;
  }

  std::string answers(const std::string& list) const {
    return list + "\n" + testing::kSession + "\n流量\n5G\n月享\n";
  }
};

TEST_F(LanguageEndToEnd, CompleteRunPrintsTheSameContractTextsInBothLanguages) {
  ordered_json dropped = testing::good_subscriber();
  dropped["activity"] = {{"fail", "查询失败"}};
  serve({{"13800000001", testing::good_subscriber()}, {"13800000002", dropped}});
  const std::string list = phone_list({"13800000001", "13800000002"});

  const RunOutput zh = run(kChinese, answers(list));
  const RunOutput en = run(kEnglish, answers(list));

  EXPECT_EQ(zh.status, 0) << zh.out << zh.err;
  EXPECT_EQ(en.status, 0) << en.out << en.err;
  EXPECT_NE(zh.out.find("'Finish-----------------------共耗时'"), std::string::npos) << zh.out;
  EXPECT_EQ(without_digits(zh.out), without_digits(en.out));
}

TEST_F(LanguageEndToEnd, ExpiredSessionBannerIsTheSameInBothLanguages) {
  ordered_json expired = testing::good_subscriber();
  expired["phone"] = {{"fault", "login_page"}};
  serve({{"13800000001", expired}});
  const std::string list = phone_list({"13800000001"});

  const RunOutput zh = run(kChinese, answers(list), {}, "登录状态过期\n");
  const RunOutput en = run(kEnglish, answers(list), {}, "登录状态过期\n");

  EXPECT_NE(zh.out.find("***\n登录状态过期\n"), std::string::npos) << zh.out;
  EXPECT_EQ(without_digits(zh.out), without_digits(en.out));
}

// An error's message is the tool's own: it follows the language, in the frame
// of a contract line that does not.
TEST_F(LanguageEndToEnd, AnErrorSpeaksTheUsersLanguage) {
  ordered_json malformed = testing::good_subscriber();
  malformed["phone"] = {{"body", ordered_json::array({1, 2})}};
  serve({{"13800000001", malformed}});
  const std::string list = phone_list({"13800000001"});

  const RunOutput zh = run(kChinese, answers(list));
  const RunOutput en = run(kEnglish, answers(list));

  EXPECT_EQ(zh.status, 1);
  EXPECT_EQ(en.status, 1);
  EXPECT_NE((zh.out + zh.err).find("用户信息查询的应答不是 JSON 对象"), std::string::npos)
      << zh.out << zh.err;
  EXPECT_NE((en.out + en.err).find("the answer of the subscriber query is not a JSON object"),
            std::string::npos)
      << en.out << en.err;
  // Up to the start line, both runs printed the same bytes.
  const auto through_start = [](const std::string& out) {
    return without_digits(out.substr(0, out.find("Begin")));
  };
  EXPECT_EQ(through_start(zh.out), through_start(en.out));
  EXPECT_NE(zh.out.find("Begin"), std::string::npos) << zh.out;
}

// One argument naming a file is the phone list; everything else is refused
// with the usage line, in the user's language, before anything is asked.
TEST_F(LanguageEndToEnd, ArgumentsOtherThanOneFileAreRefusedInTheLanguage) {
  const std::string en_usage =
      "usage: offerscan [phone list] (everything else is asked on the console)\n";
  const std::string zh_usage = "用法：offerscan [号码清单文件]（其余内容都在控制台上逐项询问）\n";
  const std::string missing = dir_.file("缺少.xlsx");
  const std::string folder = dir_.path();
  struct Case {
    std::vector<std::string> args;
    std::string zh_err;
    std::string en_err;
  };
  const Case cases[] = {
      {{"--help"}, zh_usage, en_usage},
      {{missing}, missing + "：文件不存在\n" + zh_usage, missing + ": no such file\n" + en_usage},
      {{folder}, folder + "：文件不存在\n" + zh_usage, folder + ": no such file\n" + en_usage},
      {{missing, missing}, zh_usage, en_usage},
  };
  for (const Case& c : cases) {
    const RunOutput zh = run(kChinese, "", c.args);
    const RunOutput en = run(kEnglish, "", c.args);
    EXPECT_EQ(zh.status, 2) << c.args[0];
    EXPECT_EQ(en.status, 2) << c.args[0];
    EXPECT_EQ(zh.out, "") << c.args[0];
    EXPECT_EQ(en.out, "") << c.args[0];
    EXPECT_EQ(zh.err, c.zh_err);
    EXPECT_EQ(en.err, c.en_err);
  }
}

}  // namespace
}  // namespace offerscan
