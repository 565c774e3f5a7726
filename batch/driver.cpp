#include "batch/driver.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "batch/dialogue.h"
#include "batch/exchange_cause.h"
#include "batch/ledger.h"
#include "batch/list_account.h"
#include "batch/phone_list.h"
#include "batch/pipeline.h"
#include "batch/run_end.h"
#include "batch/run_stats.h"
#include "batch/run_text.h"
#include "batch/unwritten_book.h"
#include "platform/error.h"
#include "platform/http/http_url.h"
#include "platform/lang/message.h"
#include "platform/os/file_lock.h"
#include "platform/os/interrupt.h"
#include "service/query_result.h"

namespace offerscan {
namespace {

// The message of a failure on one line, with the session value blanked out
// should a lower layer have quoted it (redact()).
std::string printable_message(std::string message, const Cookies& cookies) {
  redact(message, cookies);
  std::ranges::replace(message, '\n', ' ');
  std::ranges::replace(message, '\r', ' ');
  return message;
}

// The failure's message as the workbook of numbers without a row records
// it: in Chinese whatever the user's language. A message formed in one
// language only, when that is not Chinese, stands after words of ours.
std::string message_in_chinese(const std::exception& error, const std::string& shown) {
  const auto* own = dynamic_cast<const Error*>(&error);
  if (own != nullptr && !own->chinese().empty()) return own->chinese();
  if (current_language() == "zh") return shown;
  return unwritten_text(
      tr_noop_ctx("unwritten workbook", "the run stopped at an error; the console said: {0}"),
      shown);
}

// The address without a user name or password; empty when it cannot be used
// (such a setting never gets as far as an exchange).
std::string shown_address(const ServiceAddress& address) {
  try {
    return shown_url(service_base_url(address));
  } catch (const Error&) {
    return "";
  }
}

// "the service at ADDRESS cannot be reached: CAUSE; HOW IT IS SET", then how
// the user changes the address.
std::string unreachable_service_text(const ServiceAddress& address, const ExchangeFailure& cause) {
  const std::string setting =
      address.from_environment
          ? tr("the address is set by the environment variable {0}", kServiceUrlVariable)
          : tr("the address was built into this program; set the environment variable {0}, or "
               "ask for a package made for your service",
               kServiceUrlVariable);
  return tr("the service at {0} cannot be reached: {1}; {2}", shown_address(address),
            describe_cause(cause), setting);
}

// Two runs that form the same result path (the same list in the same second)
// must not save over each other: a run holds a lock beside its result for its
// whole life, and a run that finds the lock held forms its path again from a
// later clock reading. A finished run's file at the path is no obstacle: it
// is appended to.
constexpr double kLockRetryPause = 0.1;
constexpr int kLockAttempts = 100;

// The result path and its lock.
std::pair<std::string, std::unique_ptr<FileLock>> lock_result_path(const std::string& source_path,
                                                                   Clock& clock) {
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

// An early word when the typed names look mistyped: when the first
// kNumbersBeforeHint numbers that reached a pick (of the activity, of the
// means) all matched nothing, one line on standard error shows the typed name
// beside the names the service offered. Once per run for each pick, so a long
// list is not flooded, and a typo costs seconds instead of the whole list.
constexpr std::size_t kNumbersBeforeHint = 3;

struct NamePick {
  // {0} the numbers, {1} the typed name, {2} the names offered.
  const char* message;
  const std::string& typed;
  // The outcomes of a number that reached the pick, and that of a miss.
  std::vector<Outcome> reached;
  Outcome missed;
  std::size_t numbers = 0;
  bool done = false;
  std::vector<std::string> offered{};

  // The hint line to print after `result`, or an empty text.
  std::string see(const NumberResult& result) {
    if (done || std::ranges::find(reached, result.outcome) == reached.end()) return "";
    ++numbers;
    done = result.outcome != missed;
    if (done) return "";
    for (const std::string& name : result.offered) {
      if (offered.size() >= kOfferedNamesKept) break;
      if (std::ranges::find(offered, name) == offered.end()) offered.push_back(name);
    }
    if (numbers < kNumbersBeforeHint) return "";
    done = true;
    std::string names;
    for (const std::string& name : offered) names += (names.empty() ? "\"" : ", \"") + name + "\"";
    return tr(message, numbers, typed, offered.empty() ? tr("none") : names);
  }
};

struct Run {
  Console& console;
  Clock& clock;
  ServiceExchange& service;
  RunStats stats{console, clock};
  // Every save of the run waits for a result another program holds open,
  // a pause of the run.
  HeldFileWait held_file{console, &stats};
  // Its cookies hold the session value, maybe renewed during a pause, and
  // nothing before it was asked.
  Answers answers{};
  PhoneList phones{};
  // The one keeper of the account, from the lock on: a failure after it
  // was made is met while the loop walks the list (or at its end).
  std::unique_ptr<Ledger> ledger{};
  SessionWatch session_watch{.unreached = true};

  void go(const std::string& given_path) {
    answers = ask_all(console, given_path);

    const LocalTime start_time = clock.now();
    console.out() << start_line(start_time) << std::endl;
    stats.start();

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

    auto [res_path, lock] = lock_result_path(answers.source_path, clock);
    ledger = std::make_unique<Ledger>(phones, answers.source_path, res_path, std::move(lock),
                                      format_local_time(start_time));
    stats.set_result_path(ledger->result_path());

    // From here to the last number nobody needs to be at the window.
    const Unattended unattended(console);
    stats.set_total(phones.numbers.size());
    stats.show_progress();

    const PipelineContext context{clock, console, service, &stats, &session_watch};
    using enum Outcome;
    NamePick picks[] = {
        {tr_noop("The first {0} numbers matched no activity beginning with \"{1}\"; the service "
                 "offered: {2}. Check the name typed (Ctrl+C ends the run)."),
         answers.activity,
         {kRowWritten, kNoActivityMatched, kMeansListingFailed, kNoMeansMatched, kMeansDetailFailed,
          kProfileQueryFailed},
         kNoActivityMatched},
        {tr_noop("The first {0} numbers matched no means beginning with \"{1}\"; the service "
                 "offered: {2}. Check the name typed (Ctrl+C ends the run)."),
         answers.means,
         {kRowWritten, kNoMeansMatched, kMeansDetailFailed, kProfileQueryFailed},
         kNoMeansMatched}};
    const std::vector<ListEntry>& entries = ledger->entries();
    for (std::size_t current = 0; current < entries.size(); ++current) {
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
      stats.record(result.outcome, result.cells_cut);
      for (NamePick& pick : picks) {
        if (const std::string line = pick.see(result); !line.empty()) {
          stats.clear_line();
          console.err() << line << std::endl;
          break;
        }
      }
      stats.show_progress();
    }
    ledger->finish();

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
    if (ledger->account_rest(end, detail)) return;
    console.err() << printable_message(
                         tr("The account of the last {0} entries of the list (from row {1} on) "
                            "cannot be saved: {2}. The lock file {3} keeps it: the next run "
                            "started on a list in this folder writes it to {4}",
                            ledger->pending(), ledger->first_pending_row(), ledger->failure(),
                            ledger->result_path() + ".lock", ledger->unwritten_path()),
                         answers.cookies)
                  << std::endl;
  }

  // The failure line: the number being processed and its row in the list,
  // when the loop was walking it, then the message.
  // The number is the one the account names as stopped: the number being
  // processed, or the next one when this one's row was saved.
  std::string failure_line(const std::string& message) const {
    if (!ledger) return message;
    std::size_t at = ledger->next();
    while (at < ledger->entries().size() && !ledger->entries()[at].is_number) ++at;
    if (at >= ledger->entries().size()) return message;
    const PhoneEntry number = phones.numbers[ledger->entries()[at].index];
    return tr("number {0} (row {1} of the list): {2}", number.text, number.row, message);
  }

  // The failure line on standard output, and the account of the rest
  // (account_for_the_rest()).
  RunEnd stop(RunEnd end, const std::string& message, const std::string& detail) {
    stats.clear_line();
    console.out() << printable_message(failure_line(message), answers.cookies) << std::endl;
    account_for_the_rest(end, detail);
    return end;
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
};

}  // namespace

std::string lock_file_problem(const std::string& lock_path, const std::error_code& error) {
  if (error == std::errc::permission_denied || error == std::errc::read_only_file_system ||
      error == std::errc::operation_not_permitted) {
    const std::size_t slash = lock_path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "." : lock_path.substr(0, slash + 1);
    return tr(
        "{0}: the folder cannot be written; copy the list to a folder you can write, such "
        "as the Desktop, and run it from there",
        folder);
  }
  return tr("{0}: cannot create the lock file: {1}", lock_path, error.message());
}

int main(Console& console, Clock& clock, ServiceExchange& service, const ServiceAddress& address,
         const std::string& given_path) {
  Run run{console, clock, service};
  RunEnd end = RunEnd::kFinished;
  try {
    run.go(given_path);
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
    end = run.stop(RunEnd::kSessionDead, error.what(), unwritten_row_of("", error.result).detail);
  } catch (const ServiceUnreachableError& error) {
    end = run.stop(RunEnd::kServiceUnreachable, unreachable_service_text(address, error.cause),
                   printable_message(describe_cause_zh(error.cause), run.answers.cookies));
  } catch (const ServiceOutageError& error) {
    const std::string message =
        tr("the service at {0} is out of reach again before any row was written since the last "
           "outage pause ({1}); the run ends",
           shown_address(address), describe_cause(*error.result.cause));
    end = run.stop(RunEnd::kServiceOutage, message,
                   printable_message(describe_cause_zh(*error.result.cause), run.answers.cookies));
  } catch (const std::exception& error) {
    end = run.stop(RunEnd::kFailed, error.what(),
                   printable_message(message_in_chinese(error, error.what()), run.answers.cookies));
  }
  if (run.stats.started()) {
    run.tell_account();
    run.stats.write_summary();
    run.stats.show_end_in_title(end == RunEnd::kFinished);
  }
  return run_end(end).main_result;
}

}  // namespace offerscan
