// The run's own account on standard error, beside the dialogue: a progress
// line that rewrites itself on a terminal, and a few summary lines at the end.
// Standard output is never touched, so the dialogue and the run's lines stay
// exactly as they are. The driver owns the one RunStats of a run and lends it
// to the pipeline, which clears the progress line before it prints.
// Times count from the start line on the run's monotonic clock. Pauses (the
// expired-session pause, the outage pause, a wait for a result held open by another program)
// are counted apart: the estimate and the time per number leave them out.
//
// The progress line and a pause's countdown are the one line at the foot of
// standard error that redraws itself on a terminal: fitted within the
// console's width less one column, since a Windows console wraps a line that
// reaches its last column, and the width read at each redraw, so a resized
// window is followed. A line that never wraps is wiped whole by "\r ESC [K",
// so each redraw replaces the last instead of adding a row.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "batch/ledger.h"
#include "batch/outcome.h"
#include "platform/os/atomic_file.h"
#include "platform/os/console.h"
#include "platform/os/interrupt.h"
#include "platform/text/display_width.h"

namespace offerscan {

// Back to the line's first column and wipe it; the Windows console does the
// wipe through its API (platform/os/console_win32.cpp).
inline constexpr const char* kClearLine = "\r\x1b[K";

class RunStats {
 public:
  RunStats(Console& console, Clock& clock) : console_(console), clock_(clock) {}

  // Called right after the start line's reading: elapsed time counts from
  // here, on the clock's monotonic reading, so a wall clock set back or on
  // changes no span.
  void start() { started_ = clock_.monotonic(); }
  bool started() const { return started_.has_value(); }
  // Called right after the finish line's reading; without it the summary
  // reads the clock.
  void finish() { finished_ = clock_.monotonic(); }
  // From start to finish (or to now, before the finish).
  std::chrono::microseconds took();
  // A pause begins and ends; pauses may nest (a save waiting inside a
  // session pause counts once).
  void begin_pause();
  void end_pause();

  void set_total(std::size_t total) { total_ = total; }
  void set_result_path(std::string path) { result_path_ = std::move(path); }
  // One number done, and the texts of its row cut to Excel's cell limit.
  void record(Outcome outcome, std::size_t cells_cut = 0);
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
  // itself there. "offerscan 1,234/10,000 12%, about 0:04:10 left": the
  // progress line's estimate, short enough for a taskbar button.
  void show_title();
  // Clears the progress line and writes the summary (summary_lines()).
  void write_summary();
  // Names the end in the window's title, which stays while the window waits:
  // "offerscan finished: 2 rows, 1 without a row"; "offerscan stopped: ...",
  // from the account.
  void show_end_in_title(bool complete);

  // What the countdown of a pause shows after its time left: where the run
  // stands and its estimate after the pause, to be left out before the time
  // left. None before the first number is done.
  std::vector<LinePart> pause_parts();

 private:
  // The time spent in pauses so far, the one going on included.
  std::chrono::microseconds paused_time();
  // The time per number without pauses times the numbers left; none before
  // the first number or after the last.
  std::optional<std::chrono::microseconds> time_left();
  // "3/10 numbers", ", 2 rows", ", 1 without a row", ", 0:00:05 elapsed",
  // ", ETA 0:00:12": the parts of the progress line, the least useful with
  // the lowest keep (the time elapsed, then the numbers without a row, the
  // rows, the estimate; the count of numbers last). While a pause is on the
  // estimate says that it counts from the pause's end.
  std::vector<LinePart> progress_parts();
  // The summary, a few short lines: the account's counts ("2 rows written;
  // 26 entries without a row (运行中止 1, 未处理 25)", each 原因 as the
  // workbook writes it, and the entries a failed save left for the next
  // run), the result's path, the path of the numbers without a row, the
  // pauses and cut cells, the times ("took 0:00:10, paused 0:00:00, 3.3 s
  // per number"), and when the numbers without a row can be tried again,
  // how. Each line within `columns` where its parts allow (a count line goes
  // on to the next line; a path that does not fit beside its label stands
  // on a line of its own), in the user's language.
  std::vector<std::string> summary_lines(std::size_t columns);

  Console& console_;
  Clock& clock_;
  std::optional<std::chrono::microseconds> started_;
  std::optional<std::chrono::microseconds> finished_;
  int pause_depth_ = 0;
  std::chrono::microseconds pause_began_{0};
  std::chrono::microseconds paused_{0};
  std::size_t total_ = 0;
  std::size_t done_ = 0;
  std::size_t rows_ = 0;
  std::size_t session_expired_ = 0;
  std::size_t outage_pauses_ = 0;
  std::size_t cells_cut_ = 0;
  LedgerCounts account_;
  std::size_t pending_ = 0;
  std::size_t first_pending_row_ = 0;
  std::string unwritten_path_;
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

// The countdown of a pause of the run: the time left on the foot line of
// standard error, redrawn in place on a terminal with where the run stands
// after it, and the window's title saying what the run waits for, so that a
// minimised window tells it on the taskbar. The session pause and the pause
// for an unreachable service both draw through here.
enum class PauseReason {
  kNewLogin,  // the session expired: a renewed session value is awaited
  kOutage,    // the service cannot be reached: it is tried again afterwards
};

class Countdown {
 public:
  // `stats` may be null (then the line holds the time left alone). The
  // progress line is wiped (RunStats::clear_line()) before a pause begins:
  // the countdown wipes its own line.
  Countdown(Console& console, PauseReason reason, RunStats* stats)
      : console_(console), reason_(reason), stats_(stats) {}
  // The line wiped and the title back to the run's progress.
  ~Countdown();
  Countdown(const Countdown&) = delete;
  Countdown& operator=(const Countdown&) = delete;

  // Draws the time left, rounded up to whole seconds; the line on a terminal
  // only, the title everywhere.
  void show(std::chrono::milliseconds left);
  // Wipes the line, so that a message stands clean; the next show() draws it
  // again below.
  void clear();

 private:
  Console& console_;
  PauseReason reason_;
  RunStats* stats_;
  bool shown_ = false;
};

// The window's title while a save waits for a file another program holds
// open: "offerscan waiting for x.xlsx to be closed", the file's name alone.
std::string held_file_title(const std::string& path);

// The wait a run gives its saves (platform/os/atomic_file.h leaves it to its
// caller: on Windows, a workbook open in a spreadsheet program is held), in
// force for the life of the object; a held file fails its save at once again
// afterwards. At the first failed try one line on `console`'s standard error
// asks to close the file there (in place of a progress line standing on a
// terminal), and the window's title names it until the run shows its
// progress again; then, before every try, 2 s on the real clock, which
// Ctrl+C cuts short with InterruptedError. With `stats` the wait is a pause
// of the run, like the expired-session pause, and the title shows the
// progress again when it ends.
class HeldFileWait {
 public:
  explicit HeldFileWait(Console& console, RunStats* stats = nullptr);
  ~HeldFileWait();
  HeldFileWait(const HeldFileWait&) = delete;
  HeldFileWait& operator=(const HeldFileWait&) = delete;
};

}  // namespace offerscan
