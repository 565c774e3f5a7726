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
#include "batch/ledger.h"
#include "batch/list_account.h"
#include "batch/list_path.h"
#include "batch/phone_list.h"
#include "batch/pipeline.h"
#include "batch/result_workbook.h"
#include "batch/run_end.h"
#include "batch/run_stats.h"
#include "batch/run_text.h"
#include "batch/typo_hint.h"
#include "batch/unreachable_service.h"
#include "batch/unwritten_text.h"
#include "platform/error.h"
#include "platform/http/http_client.h"
#include "platform/lang/message.h"
#include "platform/os/file_lock.h"
#include "platform/os/interrupt.h"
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

// The failure's message as the workbook of numbers without a row records
// it: in Chinese whatever the user's language. A message formed in one
// language only, when that is not Chinese, stands after words of ours.
std::string message_in_chinese(const std::exception& error, const std::string& shown) {
  if (const auto* own = dynamic_cast<const Error*>(&error); own != nullptr) {
    if (!own->chinese().empty()) return own->chinese();
  }
  if (current_language() == "zh") return shown;
  return unwritten_text(
      tr_noop_ctx("unwritten workbook", "the run stopped at an error; the console said: {0}"),
      shown);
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
  // The one keeper of the account, from the lock on.
  std::unique_ptr<Ledger> ledger;
  // While the loop walks the list: the entry being processed.
  bool walking = false;
  std::size_t current = 0;
  bool service_reached = false;
  SessionWatch session_watch;

  void go() {
    answers = ask_all(console, given_path);

    const LocalTime start_time = clock.now();
    console.out() << start_line(start_time) << std::endl;
    started = true;
    stats.start();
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
    ledger = std::make_unique<Ledger>(phones, answers.source_path, locked.res_path,
                                      std::move(locked.lock), format_local_time(start_time));
    stats.set_result_path(ledger->result_path());

    // From here to the last number nobody needs to be at the window.
    const Unattended unattended(console);
    stats.set_total(phones.numbers.size());
    stats.show_progress();

    const PipelineContext context{clock,  console,        service,
                                  &stats, &session_watch, &service_reached};
    TypoHint hint(answers.activity, answers.means);
    const std::vector<ListEntry>& entries = ledger->entries();
    walking = true;
    for (current = 0; current < entries.size(); ++current) {
      // A console whose writes fail ends the run as a hang-up does, wherever
      // the failure was met; the platform's console notes it at once, a
      // stream that went bad otherwise is noted here.
      if (!console.out() || !console.err()) note_console_gone();
      throw_if_interrupted();
      const ListEntry& entry = entries[current];
      if (!entry.is_number) {
        ledger->record(current, NumberResult{});
        continue;
      }
      const std::string phone(phones.numbers[entry.index].text);
      const NumberResult result = get_res(phone, answers.cookies, answers.keyword, answers.activity,
                                          answers.means, context);
      ledger->record(current, result);
      stats.record(result);
      if (const std::string line = hint.see(result); !line.empty()) {
        stats.clear_line();
        console.err() << line << std::endl;
      }
      stats.show_progress();
    }
    ledger->finish();
    walking = false;

    const LocalTime end_time = clock.now();
    stats.finish();
    stats.clear_line();
    console.out() << finish_line(end_time, stats.took()) << std::endl;
  }

  // The number being processed when the run ended early, and every entry
  // after it, go into the workbook of numbers without a row in one save, as
  // the table of ends says for `end`, so that Ctrl+C still ends the run at
  // once. `detail` is the stopped number's 说明 where the table gives none.
  // When that save fails, the lock file keeps the account for the next run.
  void account_for_the_rest(RunEnd end, const std::string& detail) {
    if (!ledger) return;
    walking = false;
    if (ledger->account_rest(end, detail)) return;
    console.err() << printable_message(
                         tr("The account of the last {0} entries of the list (from row {1} on) "
                            "cannot be saved: {2}. The lock file {3} keeps it: the next run "
                            "started on a list in this folder writes it to {4}",
                            ledger->pending(), ledger->first_pending_row(), ledger->failure(),
                            ledger->result_path() + ".lock", ledger->unwritten_path()),
                         session())
                  << std::endl;
  }

  // The failure line: the number being processed and its row in the list,
  // when the loop was walking it, then the message.
  // The number is the one the account names as stopped: the number being
  // processed, or the next one when this one's row was saved.
  std::string failure_line(const std::string& message) const {
    if (!walking || !ledger) return message;
    std::size_t at = ledger->next();
    while (at < ledger->entries().size() && !ledger->entries()[at].is_number) ++at;
    if (at >= ledger->entries().size()) return message;
    const ListEntry& entry = ledger->entries()[at];
    if (!entry.is_number) return message;
    const PhoneEntry number = phones.numbers[entry.index];
    return tr("number {0} (row {1} of the list): {2}", number.text, number.row, message);
  }

  // The summary and the title count from the account, which is what the
  // two workbooks hold whatever way the run ended; entries a failed save
  // left are named as the next run's.
  void tell_account() {
    if (!ledger) return;
    stats.add_cells_cut(ledger->unwritten_cells_cut());
    const LedgerCounts counts = ledger->counts();
    if (counts.unwritten_total() > 0 || ledger->pending() > 0) {
      stats.set_unwritten_path(ledger->unwritten_path());
    }
    stats.set_account(counts, ledger->pending(), ledger->first_pending_row());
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
  } catch (const ServiceOutageError& error) {
    end = RunEnd::kServiceOutage;
    run.stats.clear_line();
    console.out() << printable_message(run.failure_line(outage_end_text(address, error.cause)),
                                       run.session())
                  << std::endl;
    run.account_for_the_rest(end, printable_message(describe_cause_zh(error.cause), run.session()));
  } catch (const std::exception& error) {
    end = RunEnd::kFailed;
    run.stats.clear_line();
    const std::string message = printable_message(error.what(), run.session());
    console.out() << printable_message(run.failure_line(message), run.session()) << std::endl;
    run.account_for_the_rest(end,
                             printable_message(message_in_chinese(error, message), run.session()));
  }
  if (run.started) {
    run.tell_account();
    run.stats.write_summary();
    run.stats.show_end_in_title(end == RunEnd::kFinished);
  }
  return run_end(end).main_result;
}

}  // namespace offerscan
