#include "batch/dialogue.h"

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>

#include "batch/run_text.h"
#include "platform/error.h"
#include "platform/http/http_client.h"
#include "platform/lang/message.h"
#include "platform/lists/list_kind.h"
#include "platform/lists/list_readers.h"
#include "platform/os/file_system.h"
#include "platform/text/ascii.h"
#include "platform/text/utf8.h"

namespace offerscan {
namespace {

constexpr const char* kAskSourcePath = "请输入excel文件路径:";
constexpr const char* kAskSession = "请输入状态码：";

// `shown` is what is written before the answer: the prompt, or nothing when
// an answer is asked for again. Input that ends at a prompt is an Error; the
// prompt has no line break of its own, so the message starts on a fresh line.
std::string ask(Console& console, const char* prompt, bool hide_echo = false,
                const char* shown = nullptr) {
  std::optional<std::string> answer = console.read_line(shown ? shown : prompt, hide_echo);
  if (!answer) {
    console.out() << '\n';
    throw Error(tr("input ended at the prompt {0}", prompt));
  }
  return strip_white_space(*answer);
}

// A look at the phone list's path as soon as it is typed, so that a mistyped
// path is said before the other questions are answered. Only what the path
// names and the file's first bytes are looked at; the list is read later.
// Empty when `path` names a file whose first bytes are of a kind the list
// readers take; else one line naming the path and the reason (no such file,
// a folder, not a file, a file of another kind such as a PDF document).
std::string list_path_problem(const std::string& path) {
  try {
    // A pipe or a device (other) is not read: reading its head could wait
    // for ever.
    if (const PathKind kind = path_kind(path); kind != PathKind::file) {
      return ListError(path, kind == PathKind::nothing  ? tr("no such file")
                             : kind == PathKind::folder ? tr("is a folder")
                                                        : tr("is not a file"))
          .what();
    }
    const ListHead head = list_head_of_file(path);
    if (head.kind == ListKind::kOther) {
      return ListError(path, not_a_list_reason(other_kind_name(head.bytes))).what();
    }
  } catch (const ListError& error) {
    return error.what();
  } catch (const std::system_error& error) {
    return ListError(path, system_reason(error)).what();
  }
  return {};
}

// On a terminal a path that cannot be a list is said at once and asked for
// again, before the other answers are typed, and so is an empty answer; without
// one the path is taken as it stands and the list's reading says what is
// wrong, after the start line.
std::string ask_source_path(Console& console) {
  for (;;) {
    std::string path = unquote_path(ask(console, kAskSourcePath));
    if (!console.in_is_terminal()) return path;
    const std::string problem =
        path.empty() ? tr("no path was given: type or paste the path of the phone list, or drag "
                          "the file into this window")
                     : list_path_problem(path);
    if (problem.empty()) return path;
    console.err() << problem << std::endl;
  }
}

bool has_control_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// A row copied from the table of cookies in a browser's developer tools:
// "JSESSIONID<TAB>value<TAB>host<TAB>/<TAB>Session...". The value when the
// row is JSESSIONID's; nothing otherwise.
std::optional<std::string> developer_tools_value(std::string_view answer) {
  const std::size_t tab = answer.find('\t');
  if (tab == std::string_view::npos || answer.substr(0, tab) != "JSESSIONID") return std::nullopt;
  std::string_view value = answer.substr(tab + 1);
  value = value.substr(0, value.find('\t'));
  std::string stripped = strip_white_space(value);
  if (stripped.empty() || has_control_character(stripped)) return std::nullopt;
  return stripped;
}

// What is wrong with a session value typed at a terminal, said at once so
// that the other four answers are not typed in vain: empty (Enter alone, or
// a paste that did not happen) or holding a control character. Empty when
// the value can be sent.
std::string session_value_problem(const std::string& value) {
  // How to paste in any console the tool runs in: Windows 7's console (and
  // Wine's) has no Ctrl+V, where the key gives an invisible control character.
  const std::string how_to_paste =
      tr("paste it with a right-click in the window (Ctrl+V works in the console of Windows "
         "10 and in most terminals), then press Enter");
  if (value.empty()) return tr("nothing was pasted for the session value; {0}", how_to_paste);
  if (has_control_character(value)) {
    return tr(
        "the session value holds a tab or another control character, which a session value never "
        "does (Ctrl+V in a console without paste gives one); copy the value of JSESSIONID alone "
        "and {0}",
        how_to_paste);
  }
  return {};
}

// The session value is the user's login: never echoed, printed or kept
// beyond the cookie map. A cookie line gives the value it holds; one without
// a JSESSIONID value is asked for again on a terminal, else ends the run. On
// a terminal an empty value or one with a control character is asked for
// again too, and one line says how many characters were received.
std::string ask_session(Console& console) {
  const bool terminal = console.in_is_terminal();
  for (;;) {
    const std::string typed = ask(console, kAskSession, true);
    SessionAnswer answer = session_value_of(typed);
    if (terminal && answer.form == SessionAnswer::Form::kPlain) {
      if (std::optional<std::string> value = developer_tools_value(typed)) {
        console.err() << tr("The session value was taken out of the developer tools row pasted "
                            "(the value of JSESSIONID).")
                      << std::endl;
        answer.value = std::move(*value);
      } else if (const std::string problem = session_value_problem(answer.value);
                 !problem.empty()) {
        console.err() << problem << std::endl;
        continue;
      }
    }
    if (answer.form == SessionAnswer::Form::kRefused) {
      if (!terminal) throw ConfigError(refused_session_text());
      console.err() << refused_session_text() << std::endl;
      continue;
    }
    if (answer.form == SessionAnswer::Form::kCookieLine) {
      console.err() << taken_from_cookie_line_text() << std::endl;
    }
    if (terminal) {
      // Characters, not bytes: what the user can compare with what was copied.
      std::size_t count = 0;
      for (std::size_t pos = 0; pos < answer.value.size(); ++count) {
        const std::size_t length = utf8_at(answer.value, pos).length;
        pos += length == 0 ? 1 : length;
      }
      const char* form =
          count == 1 ? tr_noop("received, {0} character") : tr_noop("received, {0} characters");
      console.err() << tr(form, count) << std::endl;
    }
    return answer.value;
  }
}

struct NameQuestion {
  const char* prompt;
  const char* name;  // as the confirmation of an empty answer names it
};

constexpr NameQuestion kKeywordQuestion{"请输入要搜索的活动名：", tr_noop("the search keyword")};
constexpr NameQuestion kActivityQuestion{"请输入要选择的活动名：", tr_noop("the activity name")};
constexpr NameQuestion kMeansQuestion{"请输入要选择的营销方式名：", tr_noop("the means name")};

// One of the three names. On a terminal an empty answer is confirmed once,
// since a paste that ended in a line break answers the next prompt unseen:
// Enter again keeps it empty, a text typed instead is the answer.
std::string ask_name(Console& console, const NameQuestion& question) {
  std::string answer = ask(console, question.prompt);
  if (!answer.empty() || !console.in_is_terminal()) return answer;
  console.err() << tr("Nothing was typed for {0}. Press Enter again to leave it empty (the first "
                      "one offered is taken), or type it now:",
                      translate(question.name))
                << std::endl;
  return ask(console, question.prompt, false, "");
}

std::string quoted_name(const std::string& name) {
  if (name.empty()) return tr("(empty: the first one)");
  return tr("“{0}”", name);
}

constexpr std::string_view kName = "JSESSIONID";
constexpr std::string_view kHeaderName = "cookie:";

// An "=" followed by anything but another "=": a pair, not padding.
bool has_pair_shape(std::string_view text) {
  return std::ranges::adjacent_find(
             text, [](char c, char next) { return c == '=' && next != '='; }) != text.end();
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
  answers.keyword = ask_name(console, kKeywordQuestion);
  answers.activity = ask_name(console, kActivityQuestion);
  answers.means = ask_name(console, kMeansQuestion);
  if (console.in_is_terminal()) {
    console.err() << tr("Will search {0}, then pick the activity {1} and the means {2}.",
                        quoted_name(answers.keyword), quoted_name(answers.activity),
                        quoted_name(answers.means))
                  << std::endl;
  }
  // Answers that no request could carry end the run before anything is
  // created: a control character in the session value would forge headers,
  // and the keyword travels in a JSON body, which holds only UTF-8 text (a
  // console set to another encoding sends other bytes).
  check_cookies(answers.cookies);
  if (!is_valid_utf8(answers.keyword)) {
    throw ConfigError(tr("the answer to {0} is not UTF-8 text; set the console to UTF-8",
                         kKeywordQuestion.prompt));
  }
  return answers;
}

SessionAnswer session_value_of(std::string_view answer) {
  const bool header = ascii_lower(answer.substr(0, kHeaderName.size())) == kHeaderName;
  const std::string_view line = header ? trim_blanks(answer.substr(kHeaderName.size())) : answer;
  // The pairs by find rather than views::split, which clang with libstdc++ 12
  // (the fuzz build) does not compile.
  for (std::size_t start = 0, end = 0; start <= line.size(); start = end + 1) {
    end = std::min(line.find(';', start), line.size());
    const std::string_view pair = line.substr(start, end - start);
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && trim_blanks(pair.substr(0, equals)) == kName) {
      const std::string_view value = trim_blanks(pair.substr(equals + 1));
      if (value.empty()) return {SessionAnswer::Form::kRefused, {}};
      return {SessionAnswer::Form::kCookieLine, std::string(value)};
    }
  }
  if (header || has_pair_shape(answer)) return {SessionAnswer::Form::kRefused, {}};
  return {SessionAnswer::Form::kPlain, std::string(answer)};
}

std::string taken_from_cookie_line_text() {
  return tr("The session value was taken out of the cookie line pasted (the value of JSESSIONID).");
}

std::string refused_session_text() {
  return tr(
      "the answer is a cookie line without a JSESSIONID value; copy the value of JSESSIONID "
      "alone, or a whole Cookie line that holds JSESSIONID=");
}

}  // namespace offerscan
