#include "batch/run_stats.h"

#include <cstdio>

#include "platform/lang/message.h"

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

// Each form is a whole message with its number, so that a translation can
// place the number where its language wants it.
std::string counted(std::size_t n, const char* one, const char* many) {
  return tr(n == 1 ? one : many, n);
}

// 1234567 as "1,234,567".
std::string grouped(std::size_t n) {
  const std::string digits = std::to_string(n);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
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

void RunStats::record(const NumberResult& result) {
  record(result.outcome);
  cells_cut_ += result.cells_cut;
}

void RunStats::clear_line() {
  if (!line_shown_) return;
  console_.err() << kClearLine << std::flush;
  line_shown_ = false;
}

void RunStats::show_progress() {
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_);
  console_.set_title(title_text(elapsed));
  if (!console_.err_is_terminal()) return;
  console_.err() << kClearLine << progress_text(elapsed) << std::flush;
  line_shown_ = true;
}

void RunStats::write_summary() {
  clear_line();
  console_.err() << summary_text() << std::endl;
}

std::string RunStats::progress_text(std::chrono::seconds elapsed) const {
  std::string text = tr("{0}/{1} numbers, {2}, {3} without a row, {4} elapsed", done_, total_,
                        counted(rows(), tr_noop("{0} row"), tr_noop("{0} rows")), done_ - rows(),
                        clock_text(elapsed));
  if (done_ > 0 && done_ < total_) {
    const auto left = elapsed * static_cast<long>(total_ - done_) / static_cast<long>(done_);
    text += tr(", ETA {0}", clock_text(left));
  }
  return text;
}

void RunStats::show_end_in_title(bool complete) {
  console_.set_title(end_title_text(complete));
}

std::string RunStats::title_text(std::chrono::seconds elapsed) const {
  const std::size_t percent = total_ == 0 ? 0 : done_ * 100 / total_;
  std::string text = tr("offerscan {0}/{1} {2}%", grouped(done_), grouped(total_), percent);
  if (done_ > 0 && done_ < total_) {
    const auto left = elapsed * static_cast<long>(total_ - done_) / static_cast<long>(done_);
    text += tr(", about {0} left", clock_text(left));
  }
  return text;
}

std::string RunStats::end_title_text(bool complete) const {
  const char* form = complete ? tr_noop("offerscan finished: {0}, {1} without a row")
                              : tr_noop("offerscan stopped: {0}, {1} without a row");
  return tr(form, counted(rows(), tr_noop("{0} row"), tr_noop("{0} rows")), done_ - rows());
}

std::string RunStats::summary_text() const {
  const std::size_t dropped = done_ - rows();
  std::string text =
      counted(rows(), tr_noop("{0} row written"), tr_noop("{0} rows written")) + "; " +
      counted(dropped, tr_noop("{0} number without a row"), tr_noop("{0} numbers without a row"));
  std::string reasons;
  for (int i = 1; i < kOutcomeCount; ++i) {
    if (counts_[static_cast<std::size_t>(i)] == 0) continue;
    if (!reasons.empty()) reasons += ", ";
    reasons += tr(outcome_text(static_cast<Outcome>(i))) + " " +
               std::to_string(counts_[static_cast<std::size_t>(i)]);
  }
  if (!reasons.empty()) text += " (" + reasons + ")";
  if (total_ > done_) text += "; " + tr("{0} not processed", total_ - done_);
  if (session_expired_ > 0) {
    text += "; " + counted(session_expired_, tr_noop("{0} expired-session pause"),
                           tr_noop("{0} expired-session pauses"));
  }
  if (cells_cut_ > 0) {
    text +=
        "; " + counted(cells_cut_, tr_noop("{0} cell cut to Excel's limit of 32,767 characters"),
                       tr_noop("{0} cells cut to Excel's limit of 32,767 characters"));
  }
  text += "; " + tr("result: {0}", result_path_.empty() ? tr("none") : result_path_);
  if (!unwritten_path_.empty()) text += "; " + tr("numbers without a row: {0}", unwritten_path_);
  return text;
}

}  // namespace offerscan
