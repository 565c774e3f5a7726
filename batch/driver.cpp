#include "batch/driver.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "batch/pipeline.h"
#include "batch/result_workbook.h"
#include "batch/run_stats.h"
#include "batch/run_text.h"
#include "platform/error.h"
#include "platform/http/http_client.h"
#include "platform/lists/phone_list.h"
#include "platform/xlsx/ooxml_text.h"
#include "service/query_result.h"

namespace offerscan {
namespace {

constexpr const char* kAskSourcePath = "请输入excel文件路径:";
constexpr const char* kAskSession = "请输入状态码：";
constexpr const char* kAskKeyword = "请输入要搜索的活动名：";
constexpr const char* kAskActivity = "请输入要选择的活动名：";
constexpr const char* kAskMeans = "请输入要选择的营销方式名：";

// Input that ends at a prompt. The prompt has no line break of its own, so the
// message starts on a fresh line.
class InputEnded : public Error {
 public:
  explicit InputEnded(const char* prompt)
      : Error(std::string("input ended at the prompt ") + prompt) {}
};

std::string ask(Console& console, const char* prompt, bool hide_echo = false) {
  std::optional<std::string> answer = console.read_line(prompt, hide_echo);
  if (!answer) {
    console.out() << '\n';
    throw InputEnded(prompt);
  }
  return strip_white_space(*answer);
}

struct Answers {
  std::string source_path;
  Cookies cookies;
  std::string keyword;
  std::string activity;
  std::string means;
};

Answers ask_all(Console& console) {
  Answers answers;
  answers.source_path = unquote_path(ask(console, kAskSourcePath));
  // The session value is never echoed on a terminal, printed or kept beyond
  // the cookie map: it is the user's login.
  answers.cookies = Cookies{{"JSESSIONID", ask(console, kAskSession, true)}};
  answers.keyword = ask(console, kAskKeyword);
  answers.activity = ask(console, kAskActivity);
  answers.means = ask(console, kAskMeans);
  // Answers that no request could carry end the run before anything is
  // created: a control character in the session value would forge headers,
  // and the keyword travels in a JSON body, which holds only UTF-8 text (a
  // console set to another encoding sends other bytes).
  check_cookies(answers.cookies);
  if (!is_valid_utf8(answers.keyword)) {
    throw ConfigError(std::string("the answer to ") + kAskKeyword +
                      " is not UTF-8 text; set the console to UTF-8");
  }
  return answers;
}

// The message of a failure on one line, with the session value blanked out
// should a lower layer have quoted it. Values shorter than four bytes are left
// alone: they cannot be told apart from ordinary words of a message.
std::string printable_message(std::string message, const std::string& session) {
  for (char& c : message) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  if (session.size() >= 4) {
    for (auto at = message.find(session); at != std::string::npos;
         at = message.find(session, at + 3)) {
      message.replace(at, session.size(), "***");
    }
  }
  return message;
}

struct Run {
  Console& console;
  Clock& clock;
  RunStats stats;
  Answers answers;
  bool started = false;

  void go() {
    answers = ask_all(console);

    const LocalTime start_time = clock.now();
    console.out() << start_line(start_time) << std::endl;
    started = true;

    const std::string res_path = res_path_for(answers.source_path, clock.now());
    Workbook wk = init(res_path);
    stats.set_result_path(res_path);

    const std::vector<std::string> phones = read_phone_list(answers.source_path);
    stats.set_total(phones.size());
    stats.show_progress();

    const PipelineContext context{clock, console, &stats};
    for (const std::string& phone : phones) {
      Worksheet& ws = wk.active_sheet();
      stats.record(get_res(phone, answers.cookies, answers.keyword, answers.activity, answers.means,
                           wk, ws, res_path, context));
      stats.show_progress();
    }

    const LocalTime end_time = clock.now();
    stats.clear_line();
    console.out() << finish_line(start_time, end_time) << std::endl;
  }

  std::string session() const {
    const auto found = answers.cookies.find("JSESSIONID");
    return found == answers.cookies.end() ? std::string() : found->second;
  }
};

}  // namespace

int main(Console& console, Clock& clock) {
  Run run{console, clock, RunStats(console), {}};
  int result = 1;
  try {
    run.go();
  } catch (const InterruptedError&) {
    run.stats.clear_line();
    console.out() << std::endl;
    result = -1;
  } catch (const std::exception& error) {
    run.stats.clear_line();
    console.out() << printable_message(error.what(), run.session()) << std::endl;
    result = -1;
  }
  if (run.started) run.stats.write_summary();
  return result;
}

int main() {
  return main(process_console(), real_clock());
}

}  // namespace offerscan
