#include "batch/driver.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "batch/dialogue.h"
#include "batch/exchange_cause.h"
#include "batch/held_file.h"
#include "batch/list_account.h"
#include "batch/list_path.h"
#include "batch/phone_list.h"
#include "batch/pipeline.h"
#include "batch/result_workbook.h"
#include "batch/run_end.h"
#include "batch/run_record.h"
#include "batch/run_stats.h"
#include "batch/run_text.h"
#include "batch/typo_hint.h"
#include "batch/unreachable_service.h"
#include "batch/unwritten_book.h"
#include "batch/unwritten_text.h"
#include "platform/error.h"
#include "platform/http/http_client.h"
#include "platform/lang/message.h"
#include "platform/os/atomic_file.h"
#include "platform/os/file_lock.h"
#include "platform/os/interrupt.h"
#include "platform/os/test_point.h"
#include "platform/xlsx/ooxml_text.h"
#include "service/query_result.h"

namespace offerscan {
namespace {

// The message of a failure on one line, with the session value blanked out
// should a lower layer have quoted it (redact()).
std::string printable_message(std::string message, const Cookies& cookies) {
  redact(message, cookies);
  for (char& c : message) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return message;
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
      throw SpreadsheetError(lock_file_problem(lock_path, error.code()));
    }
    if (lock) return {res_path, std::move(lock)};
    held = res_path;
  }
  throw SpreadsheetError(
      tr("{0}: another run holds it, and the clock does not move on to a new name", held));
}

struct Run {
  Run(Console& run_console, Clock& run_clock, ServiceExchange& run_service,
      const ServiceAddress& run_address, std::string path_given)
      : console(run_console),
        clock(run_clock),
        service(run_service),
        address(run_address),
        given_path(std::move(path_given)),
        stats(run_console, run_clock) {}
  // The stats outlive no run that tells them of held-file waits.
  ~Run() { set_held_target_watch({}); }

  Console& console;
  Clock& clock;
  ServiceExchange& service;
  const ServiceAddress& address;
  std::string given_path;
  RunStats stats;
  // Every save of the run waits for a result another program holds open.
  HeldFileWait held_file{console};
  Answers answers;
  bool started = false;
  PhoneList phones;
  // While the loop walks the list: the index of the number being processed.
  bool walking = false;
  std::size_t current = 0;
  // The first cell of phones.not_numbers not yet recorded.
  std::size_t next_not_number = 0;
  bool service_reached = false;
  // Held until the run has written its last file, on every way out.
  std::unique_ptr<FileLock> lock;
  std::unique_ptr<UnwrittenBook> unwritten;
  SessionWatch session_watch;
  // What the lock file holds, for a later run should this one die without
  // its account.
  RunRecord record;

  void keep_record() {
    // The wall clock, not the run's: the time is a label for the reader.
    record.saved = format_local_time(real_clock().now());
    record.saved.resize(std::min<std::size_t>(record.saved.size(), 19));
    try {
      lock->write_record(record_text(record));
    } catch (const std::system_error& error) {
      throw SpreadsheetError(tr("{0}: cannot write the lock file: {1}",
                                record.result_path + ".lock", error.code().message()));
    }
  }

  void go() {
    answers = ask_all(console, given_path);

    const LocalTime start_time = clock.now();
    console.out() << start_line(start_time) << std::endl;
    started = true;
    stats.start(start_time);
    // A save that waits for a result held open by another program is a
    // pause of the run, like the expired-session pause.
    set_held_target_watch([this](bool waiting) {
      if (waiting) {
        stats.begin_pause();
      } else {
        stats.end_pause();
        stats.show_title();
      }
    });

    // A run in this folder that died without its account (killed, a power
    // cut) gets it first, so the morning's re-run shows what is left.
    complete_dead_runs(answers.source_path, console.err());

    // Read before anything is created: a list that cannot be read leaves
    // nothing behind.
    phones = load_phone_list(answers.source_path);
    if (const std::string refusal = refusal_of(phones, answers.source_path); !refusal.empty()) {
      throw SpreadsheetError(refusal);
    }
    for (const std::string& line : list_account(phones, answers.source_path)) {
      console.err() << line << std::endl;
    }

    LockedPath locked = lock_result_path(answers.source_path, clock);
    lock = std::move(locked.lock);
    const std::string& res_path = locked.res_path;
    record.list_path = answers.source_path;
    record.fingerprint = fingerprint_of(phones);
    record.numbers = phones.numbers.size();
    record.result_path = res_path;
    record.result_rows = data_rows(res_path);
    record.unwritten_path = unwritten_path_for(res_path);
    record.unwritten_rows = data_rows(record.unwritten_path);
    record.started = format_local_time(start_time);
    keep_record();
    test_point("before_first_save");
    Workbook wk = init(res_path);
    stats.set_result_path(res_path);
    unwritten = std::make_unique<UnwrittenBook>(record.unwritten_path);

    // From here to the last number nobody needs to be at the window.
    const Unattended unattended(console);
    stats.set_total(phones.numbers.size());
    stats.show_progress();

    const PipelineContext context{clock,  console,        service,
                                  &stats, &session_watch, &service_reached};
    TypoHint hint(answers.activity, answers.means);
    walking = true;
    for (current = 0; current < phones.numbers.size(); ++current) {
      // A console whose writes fail ends the run as a hang-up does, wherever
      // the failure was met; the platform's console notes it at once, a
      // stream that went bad otherwise is noted here.
      if (!console.out() || !console.err()) note_console_gone();
      throw_if_interrupted();
      record_not_numbers(current);
      const std::string& phone = phones.numbers[current].text;
      Worksheet& ws = wk.active_sheet();
      const NumberResult result = get_res(phone, answers.cookies, answers.keyword, answers.activity,
                                          answers.means, wk, ws, res_path, context);
      stats.record(result);
      if (result.outcome == Outcome::kRowWritten) {
        test_point("after_result_save");
        ++record.result_rows;
      } else {
        unwritten->add({unwritten_row_of(phone, result)});
        stats.set_unwritten_path(unwritten->path());
        test_point("after_unwritten_save");
        ++record.unwritten_rows;
      }
      record.accounted = current + 1;
      keep_record();
      if (const std::string line = hint.see(result); !line.empty()) {
        stats.clear_line();
        console.err() << line << std::endl;
      }
      stats.show_progress();
    }
    record_not_numbers(phones.numbers.size());
    walking = false;

    const LocalTime end_time = clock.now();
    stats.finish(end_time);
    stats.clear_line();
    console.out() << finish_line(start_time, end_time) << std::endl;
  }

  // The rows for the cells that are not numbers that the walk reaches before
  // the number of index `index` (all that are left, at the end of the list):
  // what the cell held and why, from `*next` on, which moves past them.
  std::vector<UnwrittenRow> not_number_rows(std::size_t index, std::size_t* next) const {
    std::vector<UnwrittenRow> rows;
    for (; *next < phones.not_numbers.size() && phones.not_numbers[*next].before <= index;
         ++*next) {
      const NotANumberCell& cell = phones.not_numbers[*next];
      rows.push_back(
          {cell.cell, unwritten_text(kReasonNotAPhoneNumber), not_a_number_zh(cell.why)});
    }
    return rows;
  }

  void record_not_numbers(std::size_t index) {
    std::size_t next = next_not_number;
    const std::vector<UnwrittenRow> rows = not_number_rows(index, &next);
    if (rows.empty()) return;
    unwritten->add(rows);
    next_not_number = next;
    record.unwritten_rows += rows.size();
    record.cells = next;
    keep_record();
    stats.set_unwritten_path(unwritten->path());
    stats.add_not_numbers(rows.size());
  }

  // The number being processed when the run ended early, and every number
  // after it, go into the workbook of numbers without a row in one save, as
  // the table of ends says for `end`, so that Ctrl+C still ends the run at
  // once. `detail` is the stopped number's 说明 where the table gives none.
  void account_for_the_rest(RunEnd end, const std::string& detail) {
    if (!walking || unwritten == nullptr) return;
    const RunEndRow& row = run_end(end);
    std::vector<UnwrittenRow> rows;
    rows.push_back({phones.numbers[current].text, unwritten_text(row.stopped_reason),
                    row.stopped_detail != nullptr ? unwritten_text(row.stopped_detail) : detail});
    std::size_t next = next_not_number;
    for (std::size_t i = current + 1; i <= phones.numbers.size(); ++i) {
      for (UnwrittenRow& cell_row : not_number_rows(i, &next)) rows.push_back(std::move(cell_row));
      if (i < phones.numbers.size()) {
        rows.push_back({phones.numbers[i].text, unwritten_text(row.rest_reason),
                        unwritten_text(row.rest_detail)});
      }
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

  // The session value, maybe renewed during a pause, and nothing before it
  // was asked.
  const Cookies& session() const { return answers.cookies; }
};

}  // namespace

int main(Console& console, Clock& clock, ServiceExchange& service, const ServiceAddress& address,
         const std::string& given_path) {
  Run run(console, clock, service, address, given_path);
  RunEnd end = RunEnd::kFinished;
  try {
    run.go();
    // The finish line that could not be shown: the account is complete, but
    // whoever reads the output did not see the run end.
    if (!console.out() || !console.err()) note_console_gone();
    if (console_gone()) end = RunEnd::kConsoleGone;
  } catch (const InterruptedError&) {
    end = console_gone() ? RunEnd::kConsoleGone : RunEnd::kInterrupted;
    run.stats.clear_line();
    if (end == RunEnd::kInterrupted) console.out() << std::endl;
    run.account_for_the_rest(end, "");
  } catch (const SessionDeadError& error) {
    end = RunEnd::kSessionDead;
    run.stats.clear_line();
    const std::string message = printable_message(error.what(), run.session());
    console.out() << printable_message(run.failure_line(message), run.session()) << std::endl;
    run.account_for_the_rest(end, unwritten_row_of("", error.result).detail);
  } catch (const ServiceUnreachableError& error) {
    end = RunEnd::kServiceUnreachable;
    run.stats.clear_line();
    console.out() << printable_message(
                         run.failure_line(unreachable_service_text(address, error.cause())),
                         run.session())
                  << std::endl;
    run.account_for_the_rest(end,
                             printable_message(describe_cause_zh(error.cause()), run.session()));
  } catch (const std::exception& error) {
    end = RunEnd::kFailed;
    run.stats.clear_line();
    const std::string message = printable_message(error.what(), run.session());
    console.out() << printable_message(run.failure_line(message), run.session()) << std::endl;
    run.account_for_the_rest(end, message);
  }
  if (run.started) {
    run.stats.write_summary();
    run.stats.show_end_in_title(end == RunEnd::kFinished);
  }
  return run_end(end).main_result;
}

}  // namespace offerscan
