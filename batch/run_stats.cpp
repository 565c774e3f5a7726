#include "batch/run_stats.h"

#include <cstdio>

namespace offerscan {
namespace {

constexpr const char* kClearLine = "\r\x1b[K";

// Not format_elapsed: a progress line counts hours past a day ("30:00:00"),
// where the finish line writes "1 day, 6:00:00".
std::string clock_text(std::chrono::seconds span) {
  const long total = static_cast<long>(span.count());
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                total % 60);
  return buffer;
}

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

RunStats::RunStats(Console& console)
    : console_(console), started_(std::chrono::steady_clock::now()) {}

void RunStats::set_total(std::size_t total) {
  total_ = total;
}

void RunStats::record(Outcome outcome) {
  ++counts_[static_cast<std::size_t>(outcome)];
  ++done_;
}

void RunStats::clear_line() {
  if (!line_shown_) return;
  console_.err() << kClearLine << std::flush;
  line_shown_ = false;
}

void RunStats::show_progress() {
  if (!console_.err_is_terminal()) return;
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_);
  console_.err() << kClearLine << progress_text(elapsed) << std::flush;
  line_shown_ = true;
}

void RunStats::write_summary() {
  clear_line();
  console_.err() << summary_text() << std::endl;
}

std::string RunStats::progress_text(std::chrono::seconds elapsed) const {
  std::string text = std::to_string(done_) + "/" + std::to_string(total_) + " numbers, " +
                     plural(rows(), "row", "rows") + ", " + std::to_string(done_ - rows()) +
                     " without a row, " + clock_text(elapsed) + " elapsed";
  if (done_ > 0 && done_ < total_) {
    const auto left = elapsed * static_cast<long>(total_ - done_) / static_cast<long>(done_);
    text += ", ETA " + clock_text(left);
  }
  return text;
}

std::string RunStats::summary_text() const {
  const std::size_t dropped = done_ - rows();
  std::string text = plural(rows(), "row", "rows") + " written; " +
                     plural(dropped, "number", "numbers") + " without a row";
  std::string reasons;
  for (int i = 1; i < kOutcomeCount; ++i) {
    if (counts_[static_cast<std::size_t>(i)] == 0) continue;
    if (!reasons.empty()) reasons += ", ";
    reasons += std::string(outcome_text(static_cast<Outcome>(i))) + " " +
               std::to_string(counts_[static_cast<std::size_t>(i)]);
  }
  if (!reasons.empty()) text += " (" + reasons + ")";
  if (total_ > done_) text += "; " + std::to_string(total_ - done_) + " not processed";
  if (session_expired_ > 0) {
    text += "; " + plural(session_expired_, "expired-session pause", "expired-session pauses");
  }
  text += "; result: " + (result_path_.empty() ? std::string("none") : result_path_);
  return text;
}

}  // namespace offerscan
