// The run's own account on standard error, beside the dialogue: a progress
// line that rewrites itself on a terminal, and a few summary lines at the end.
// Standard output is never touched, so the dialogue and the run's lines stay
// exactly as they are. The driver owns the one RunStats of a run and lends it
// to the pipeline, which clears the progress line before it prints.
// Times count from the start line on the run's monotonic clock. Pauses (the
// expired-session pause, the outage pause, a wait for a result held open by another program)
// are counted apart: the estimate and the time per number leave them out.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "batch/ledger_counts.h"
#include "batch/outcome.h"
#include "platform/os/clock.h"
#include "platform/os/console.h"
#include "platform/text/display_width.h"

namespace offerscan {

class RunStats {
 public:
  RunStats(Console& console, Clock& clock);

  // Called right after the start line's reading: elapsed time counts from
  // here, on the clock's monotonic reading, so a wall clock set back or on
  // changes no span.
  void start() { started_ = clock_.monotonic(); }
  // Called right after the finish line's reading; without it the summary
  // reads the clock.
  void finish() { finished_ = clock_.monotonic(); }
  // From start to finish (or to now, before the finish).
  std::chrono::microseconds took();
  // A pause begins and ends; pauses may nest (a save waiting inside a
  // session pause counts once).
  void begin_pause();
  void end_pause();
  bool paused() const { return pause_depth_ > 0; }
  // The time spent in pauses so far, the one going on included.
  std::chrono::microseconds paused_time();

  void set_total(std::size_t total);
  void set_result_path(std::string path) { result_path_ = std::move(path); }
  void record(Outcome outcome);
  void record(const NumberResult& result);
  void record_session_expired() { ++session_expired_; }
  void record_outage_pause() { ++outage_pauses_; }
  void add_cells_cut(std::size_t count) { cells_cut_ += count; }
  // The workbook of numbers without a row, once it holds a row or is to
  // get the entries not yet saved.
  void set_unwritten_path(std::string path) { unwritten_path_ = std::move(path); }
  // The run's account as the ledger left it, which the summary and the end
  // in the title count from: what the two workbooks hold, and the `pending`
  // entries from list row `first_pending_row` on that a failed save left for
  // the next run in the folder.
  void set_account(LedgerCounts counts, std::size_t pending, std::size_t first_pending_row);

  // Wipes the progress line so that a line on standard output stands clean.
  void clear_line();
  // Redraws the progress line (on a terminal only) and the title.
  void show_progress();
  // The title alone, as show_progress() sets it: after a pause that named
  // itself there.
  void show_title();
  // Another line took the foot of standard error (a pause's countdown), to
  // be wiped by clear_line() as the progress line is.
  void drew_status_line();
  // Clears the progress line and writes the summary.
  void write_summary();
  // Names the end in the window's title, which stays while the window waits.
  void show_end_in_title(bool complete);

  std::size_t rows() const { return counts_[static_cast<std::size_t>(Outcome::kRowWritten)]; }
  std::size_t count(Outcome outcome) const { return counts_[static_cast<std::size_t>(outcome)]; }

  // "3/10 numbers", ", 2 rows", ", 1 without a row", ", 0:00:05 elapsed",
  // ", ETA 0:00:12": the parts of the progress line, the least useful with
  // the lowest keep (the time elapsed, then the numbers without a row, the
  // rows, the estimate; the count of numbers last). The estimate is the time
  // per number without pauses times the numbers left; while a pause is on it
  // says that it counts from the pause's end.
  std::vector<LinePart> progress_parts(std::chrono::microseconds elapsed,
                                       std::chrono::microseconds paused) const;
  // The parts joined, none left out.
  std::string progress_text(std::chrono::microseconds elapsed,
                            std::chrono::microseconds paused) const;
  // What the countdown of a pause shows after its time left: where the run
  // stands and its estimate after the pause, to be left out before the time
  // left. None before the first number is done.
  std::vector<LinePart> pause_parts();
  // "offerscan 1,234/10,000 12%, about 0:04:10 left": the same estimate, short
  // enough for a taskbar button.
  std::string title_text(std::chrono::microseconds elapsed, std::chrono::microseconds paused) const;
  // "offerscan finished: 2 rows, 1 without a row"; "offerscan stopped: ...",
  // from the account.
  std::string end_title_text(bool complete) const;
  // The summary, a few short lines: the account's counts ("2 rows written;
  // 26 entries without a row (运行中止 1, 未处理 25)", each 原因 as the
  // workbook writes it, and the entries a failed save left for the next
  // run), the result's path, the path of the numbers without a row, the
  // pauses and cut cells, the times ("took 0:00:10, paused 0:00:00, 3.3 s
  // per number"), and when the numbers without a row can be tried again,
  // how. Each line within `columns` where its parts allow (a count line goes
  // on to the next line; a path that does not fit beside its label stands
  // on a line of its own), in the user's language.
  std::vector<std::string> summary_lines(std::chrono::microseconds took,
                                         std::chrono::microseconds paused,
                                         std::size_t columns) const;
  // The lines unbroken, each ending with a line break.
  std::string summary_text(std::chrono::microseconds took, std::chrono::microseconds paused) const;

 private:
  std::chrono::microseconds elapsed();

  Console& console_;
  Clock& clock_;
  std::optional<std::chrono::microseconds> started_;
  std::optional<std::chrono::microseconds> finished_;
  int pause_depth_ = 0;
  std::chrono::microseconds pause_began_{0};
  std::chrono::microseconds paused_{0};
  std::size_t total_ = 0;
  std::size_t done_ = 0;
  std::size_t session_expired_ = 0;
  std::size_t outage_pauses_ = 0;
  std::size_t cells_cut_ = 0;
  LedgerCounts account_;
  std::size_t pending_ = 0;
  std::size_t first_pending_row_ = 0;
  std::string unwritten_path_;
  std::array<std::size_t, kOutcomeCount> counts_{};
  std::string result_path_;
  bool line_shown_ = false;
};

// A pause of the run for the life of the object; nothing without stats.
class PauseTimer {
 public:
  explicit PauseTimer(RunStats* stats) : stats_(stats) {
    if (stats_ != nullptr) stats_->begin_pause();
  }
  ~PauseTimer() {
    if (stats_ != nullptr) stats_->end_pause();
  }
  PauseTimer(const PauseTimer&) = delete;
  PauseTimer& operator=(const PauseTimer&) = delete;

 private:
  RunStats* stats_;
};

}  // namespace offerscan
