// The run's own account on standard error, beside the dialogue: a progress
// line that rewrites itself on a terminal, and one summary line at the end.
// Standard output is never touched, so the dialogue and the run's lines stay
// exactly as they are. The driver owns the one RunStats of a run and lends it
// to the pipeline, which clears the progress line before it prints.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <string>

#include "batch/outcome.h"
#include "platform/os/console.h"

namespace offerscan {

class RunStats {
 public:
  explicit RunStats(Console& console);

  void set_total(std::size_t total);
  void set_result_path(std::string path) { result_path_ = std::move(path); }
  void record(Outcome outcome);
  void record(const NumberResult& result);
  void record_session_expired() { ++session_expired_; }
  void add_cells_cut(std::size_t count) { cells_cut_ += count; }
  // The workbook of numbers without a row, once it exists.
  void set_unwritten_path(std::string path) { unwritten_path_ = std::move(path); }

  // Wipes the progress line so that a line on standard output stands clean.
  void clear_line();
  // Redraws the progress line (on a terminal only).
  void show_progress();
  // Clears the progress line and writes the summary line.
  void write_summary();
  // Names the end in the window's title, which stays while the window waits.
  void show_end_in_title(bool complete);

  std::size_t rows() const { return counts_[static_cast<std::size_t>(Outcome::kRowWritten)]; }
  std::size_t count(Outcome outcome) const { return counts_[static_cast<std::size_t>(outcome)]; }

  // "3/10 numbers, 2 rows, 1 without a row, 0:00:05 elapsed, ETA 0:00:12"
  std::string progress_text(std::chrono::seconds elapsed) const;
  // "offerscan 1,234/10,000 12%, about 0:04:10 left": the same estimate, short
  // enough for a taskbar button.
  std::string title_text(std::chrono::seconds elapsed) const;
  // "offerscan finished: 2 rows, 1 without a row"; "offerscan stopped: ..."
  std::string end_title_text(bool complete) const;
  // "2 rows written; 1 number without a row (no activity matched 1); result: x.xlsx;
  // numbers without a row: x 未写入.xlsx", in the user's language.
  std::string summary_text() const;

 private:
  Console& console_;
  std::chrono::steady_clock::time_point started_;
  std::size_t total_ = 0;
  std::size_t done_ = 0;
  std::size_t session_expired_ = 0;
  std::size_t cells_cut_ = 0;
  std::string unwritten_path_;
  std::array<std::size_t, kOutcomeCount> counts_{};
  std::string result_path_;
  bool line_shown_ = false;
};

}  // namespace offerscan
