#include "batch/dialogue.h"

#include <optional>
#include <ostream>
#include <string>

#include "batch/list_path.h"
#include "batch/run_text.h"
#include "batch/session_value.h"
#include "platform/error.h"
#include "platform/http/http_client.h"
#include "platform/lang/message.h"
#include "platform/text/utf8.h"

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
  explicit InputEnded(const char* prompt) : Error(tr("input ended at the prompt {0}", prompt)) {}
};

std::string ask(Console& console, const char* prompt, bool hide_echo = false) {
  std::optional<std::string> answer = console.read_line(prompt, hide_echo);
  if (!answer) {
    console.out() << '\n';
    throw InputEnded(prompt);
  }
  return strip_white_space(*answer);
}

// On a terminal a path that cannot be a list is said at once and asked for
// again, before the other answers are typed; without one the path is taken
// as it stands and the list's reading says what is wrong, after the start
// line.
std::string ask_source_path(Console& console) {
  for (;;) {
    std::string path = unquote_path(ask(console, kAskSourcePath));
    if (!console.in_is_terminal()) return path;
    if (path.empty()) continue;
    const std::string problem = list_path_problem(path);
    if (problem.empty()) return path;
    console.err() << problem << std::endl;
  }
}

// The session value is never echoed on a terminal, printed or kept beyond
// the cookie map: it is the user's login. A cookie line pasted whole gives
// the value it holds; one without a JSESSIONID value cannot work, and is
// asked for again on a terminal or ends the run before anything is created.
std::string ask_session(Console& console) {
  for (;;) {
    const SessionAnswer answer = session_value_of(ask(console, kAskSession, true));
    switch (answer.form) {
      case SessionAnswer::Form::kPlain:
        return answer.value;
      case SessionAnswer::Form::kCookieLine:
        console.err() << taken_from_cookie_line_text() << std::endl;
        return answer.value;
      case SessionAnswer::Form::kRefused:
        if (!console.in_is_terminal()) throw ConfigError(refused_session_text());
        console.err() << refused_session_text() << std::endl;
        break;
    }
  }
}

}  // namespace

Answers ask_all(Console& console, const std::string& given_path) {
  Answers answers;
  if (given_path.empty()) {
    answers.source_path = ask_source_path(console);
  } else {
    // A list dropped onto the program (or named on its command line)
    // answers the first question, shown as if typed.
    console.out() << kAskSourcePath << given_path << std::endl;
    answers.source_path = given_path;
  }
  answers.cookies = Cookies{{"JSESSIONID", ask_session(console)}};
  answers.keyword = ask(console, kAskKeyword);
  answers.activity = ask(console, kAskActivity);
  answers.means = ask(console, kAskMeans);
  // Answers that no request could carry end the run before anything is
  // created: a control character in the session value would forge headers,
  // and the keyword travels in a JSON body, which holds only UTF-8 text (a
  // console set to another encoding sends other bytes).
  check_cookies(answers.cookies);
  if (!is_valid_utf8(answers.keyword)) {
    throw ConfigError(
        tr("the answer to {0} is not UTF-8 text; set the console to UTF-8", kAskKeyword));
  }
  return answers;
}

}  // namespace offerscan
