#include "batch/driver.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "batch/exchange_cause.h"
#include "batch/pipeline.h"
#include "batch/result_workbook.h"
#include "batch/run_stats.h"
#include "batch/run_text.h"
#include "batch/typo_hint.h"
#include "batch/unreachable_service.h"
#include "batch/unwritten_book.h"
#include "platform/error.h"
#include "platform/http/http_client.h"
#include "platform/lang/message.h"
#include "platform/lists/phone_list.h"
#include "platform/os/file_lock.h"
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

struct Answers {
  std::string source_path;
  Cookies cookies;
  std::string keyword;
  std::string activity;
  std::string means;
};

Answers ask_all(Console& console, const std::string& given_path) {
  Answers answers;
  if (given_path.empty()) {
    answers.source_path = unquote_path(ask(console, kAskSourcePath));
  } else {
    console.out() << kAskSourcePath << given_path << std::endl;
    answers.source_path = given_path;
  }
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
    throw ConfigError(
        tr("the answer to {0} is not UTF-8 text; set the console to UTF-8", kAskKeyword));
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

// Cells named in one line of the list's account before "and N more".
constexpr std::size_t kCellsNamed = 10;

std::string cell_names(const PhoneList& list, const std::vector<std::size_t>& rows) {
  std::string text;
  for (std::size_t i = 0; i < rows.size() && i < kCellsNamed; ++i) {
    if (!text.empty()) text += ", ";
    text += cell_name(list, rows[i]);
  }
  if (rows.size() > kCellsNamed) text += " " + tr("and {0} more", rows.size() - kCellsNamed);
  return text;
}

// What was read, on standard error: how many numbers from which sheet, a
// header skipped, and the cells that gave no number with what to do.
void report_list(std::ostream& err, const PhoneList& list, const std::string& path) {
  std::string line = list.sheet_name.empty()
                         ? tr("Read {0} numbers from {1}", list.numbers.size(), path)
                         : tr("Read {0} numbers from sheet \"{1}\" of {2}", list.numbers.size(),
                              list.sheet_name, path);
  if (list.header) {
    line += "; " + tr("{0} (\"{1}\") is taken as a header and skipped",
                      cell_name(list, list.header->row), list.header->text);
  }
  err << line << std::endl;

  using Issue = ListCell::Issue;
  struct Kind {
    Issue issue;
    const char* message;
  };
  static constexpr Kind kKinds[] = {
      {Issue::kFormulaWithoutValue,
       tr_noop(
           "{0} cells hold a formula whose value the file does not store, and give no number: {1}. "
           "Open the list in the spreadsheet program, save it and run again.")},
      {Issue::kErrorValue,
       tr_noop("{0} cells hold an error value and give no number: {1}. Correct them in the list.")},
      {Issue::kTooLong, tr_noop("{0} cells hold a text too long for a phone number: {1}.")},
      {Issue::kNone, tr_noop("{0} empty cells between numbers: {1}.")},
  };
  for (const Kind& kind : kKinds) {
    std::vector<std::size_t> rows;
    for (const NoNumberCell& cell : list.without_number) {
      if (cell.issue == kind.issue) rows.push_back(cell.row);
    }
    if (!rows.empty()) err << tr(kind.message, rows.size(), cell_names(list, rows)) << std::endl;
  }
}

// Two runs that form the same result path (the same list in the same second)
// must not save over each other: a run holds a lock beside its result for its
// whole life, and a run that finds the lock held forms its path again from a
// later clock reading. A finished run's file at the path is no obstacle: it
// is appended to.
constexpr double kLockRetryPause = 0.1;
constexpr int kLockAttempts = 100;

struct LockedPath {
  std::string res_path;
  std::unique_ptr<FileLock> lock;
};

LockedPath lock_result_path(const std::string& source_path, Clock& clock) {
  std::string held;
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    const std::string res_path = res_path_for(source_path, clock.now());
    if (res_path == held) {
      clock.pause(kLockRetryPause);
      continue;
    }
    const std::string lock_path = res_path + ".lock";
    std::unique_ptr<FileLock> lock;
    try {
      lock = FileLock::try_acquire(lock_path);
    } catch (const std::system_error& error) {
      throw SpreadsheetError(
          tr("{0}: cannot create the lock file: {1}", lock_path, error.code().message()));
    }
    if (lock) return {res_path, std::move(lock)};
    held = res_path;
  }
  throw SpreadsheetError(
      tr("{0}: another run holds it, and the clock does not move on to a new name", held));
}

struct Run {
  Run(Console& run_console, Clock& run_clock, std::string path_given)
      : console(run_console),
        clock(run_clock),
        given_path(std::move(path_given)),
        stats(run_console) {}

  Console& console;
  Clock& clock;
  std::string given_path;
  RunStats stats;
  Answers answers;
  bool started = false;
  PhoneList phones;
  // While the loop walks the list: the index of the number being processed.
  bool walking = false;
  std::size_t current = 0;
  bool service_reached = false;
  // Held until the run has written its last file, on every way out.
  std::unique_ptr<FileLock> lock;
  std::unique_ptr<UnwrittenBook> unwritten;

  void go() {
    answers = ask_all(console, given_path);

    const LocalTime start_time = clock.now();
    console.out() << start_line(start_time) << std::endl;
    started = true;

    // Read before anything is created: a list that cannot be read leaves
    // nothing behind.
    phones = load_phone_list(answers.source_path);
    report_list(console.err(), phones, answers.source_path);

    LockedPath locked = lock_result_path(answers.source_path, clock);
    lock = std::move(locked.lock);
    const std::string& res_path = locked.res_path;
    Workbook wk = init(res_path);
    stats.set_result_path(res_path);
    unwritten = std::make_unique<UnwrittenBook>(unwritten_path_for(res_path));

    // From here to the last number nobody needs to be at the window.
    const Unattended unattended(console);
    stats.set_total(phones.numbers.size());
    stats.show_progress();

    const PipelineContext context{clock, console, &stats, &service_reached};
    TypoHint hint(answers.activity, answers.means);
    walking = true;
    for (current = 0; current < phones.numbers.size(); ++current) {
      const std::string& phone = phones.numbers[current].text;
      Worksheet& ws = wk.active_sheet();
      const NumberResult result = get_res(phone, answers.cookies, answers.keyword, answers.activity,
                                          answers.means, wk, ws, res_path, context);
      stats.record(result);
      if (result.outcome != Outcome::kRowWritten) {
        unwritten->add({unwritten_row_of(phone, result)});
        stats.set_unwritten_path(unwritten->path());
      }
      if (const std::string line = hint.see(result); !line.empty()) {
        stats.clear_line();
        console.err() << line << std::endl;
      }
      stats.show_progress();
    }
    walking = false;

    const LocalTime end_time = clock.now();
    stats.clear_line();
    console.out() << finish_line(start_time, end_time) << std::endl;
  }

  // The number being processed when the run ended early, and every number
  // after it, go into the workbook of numbers without a row in one save, so
  // that Ctrl+C still ends the run at once.
  void account_for_the_rest(const std::string& reason, const std::string& detail) {
    if (!walking || unwritten == nullptr) return;
    std::vector<UnwrittenRow> rows;
    rows.push_back({phones.numbers[current].text, reason, detail});
    for (std::size_t i = current + 1; i < phones.numbers.size(); ++i) {
      rows.push_back({phones.numbers[i].text, kReasonNotProcessed, ""});
    }
    try {
      unwritten->add(rows);
      stats.set_unwritten_path(unwritten->path());
    } catch (const std::exception& error) {
      console.err() << printable_message(error.what(), session()) << std::endl;
    }
    walking = false;
  }

  // The failure line: the number being processed and its row in the list,
  // when the loop was walking it, then the message.
  std::string failure_line(const std::string& message) const {
    if (!walking) return message;
    const PhoneEntry& entry = phones.numbers[current];
    return tr("number {0} (row {1} of the list): {2}", entry.text, entry.row, message);
  }

  std::string session() const {
    const auto found = answers.cookies.find("JSESSIONID");
    return found == answers.cookies.end() ? std::string() : found->second;
  }
};

}  // namespace

int main(Console& console, Clock& clock, const std::string& given_path) {
  Run run(console, clock, given_path);
  int result = 1;
  try {
    run.go();
  } catch (const InterruptedError&) {
    run.stats.clear_line();
    console.out() << std::endl;
    run.account_for_the_rest(kReasonInterrupted, "Ctrl+C 或结束信号");
    result = -1;
  } catch (const ServiceUnreachableError& error) {
    run.stats.clear_line();
    console.out() << printable_message(run.failure_line(error.what()), run.session()) << std::endl;
    run.account_for_the_rest(kReasonServiceUnreachable,
                             printable_message(describe_cause_zh(error.cause()), run.session()));
    result = -1;
  } catch (const std::exception& error) {
    run.stats.clear_line();
    const std::string message = printable_message(error.what(), run.session());
    console.out() << printable_message(run.failure_line(message), run.session()) << std::endl;
    run.account_for_the_rest(kReasonStopped, message);
    result = -1;
  }
  if (run.started) {
    run.stats.write_summary();
    run.stats.show_end_in_title(result == 1);
  }
  return result;
}

int main(const std::string& given_path) {
  return main(process_console(), real_clock(), given_path);
}

}  // namespace offerscan
