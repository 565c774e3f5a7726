#include "batch/run_stats.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>
#include <tuple>

#include "batch/run_text.h"
#include "batch/unwritten_book.h"
#include "platform/lang/message.h"

namespace offerscan {
namespace {

using std::chrono::microseconds;

std::string clock_of(microseconds span) {
  // Part seconds are dropped, not rounded: 5.9 s shows as 0:00:05.
  return clock_text(std::chrono::floor<std::chrono::seconds>(span));
}

// Each form is a whole message with its number, so that a translation can
// place the number where its language wants it.
std::string counted(std::size_t n, const char* one, const char* many) {
  return tr(n == 1 ? one : many, n);
}

// 1234567 as "1,234,567".
std::string grouped(std::size_t n) {
  std::string text = std::to_string(n);
  for (std::size_t at = text.size(); at > 3; at -= 3) text.insert(at - 3, 1, ',');
  return text;
}

// The line and the window's title of each pause, indexed by PauseReason. The
// title says the state first: a taskbar button shows only its beginning.
struct PauseTexts {
  const char* line;
  const char* title;
};

constexpr PauseTexts kPauseTexts[] = {
    {tr_noop("Session pause: {0} left"), tr_noop("offerscan paused: log in again, {0} left")},
    {tr_noop("Waiting for the service: {0} left"),
     tr_noop("offerscan paused: waiting for the service, {0} left")},
};
static_assert(std::size(kPauseTexts) == static_cast<std::size_t>(PauseReason::kOutage) + 1);

// The columns a status line may take on `console`: its width less one, at
// least one.
std::size_t status_line_columns(const Console& console) {
  return static_cast<std::size_t>(std::max(console.columns() - 1, 1));
}

// Redraws the line as `parts` fitted to the console (platform/text's
// fit_line: the least useful parts go first). Nothing when standard error is
// not a terminal.
void draw_status_line(Console& console, const std::vector<LinePart>& parts) {
  if (!console.err_is_terminal()) return;
  console.err() << kClearLine << fit_line(parts, status_line_columns(console)) << std::flush;
}

}  // namespace

void RunStats::begin_pause() {
  // Only the outermost pause reads the clock. Begins at 10 s and 12 s with ends at 15 s and 20 s
  // add 10 s once, not 13 s.
  if (pause_depth_++ == 0) pause_began_ = clock_.monotonic();
}

void RunStats::end_pause() {
  if (pause_depth_ == 1) paused_ = paused_time();
  if (pause_depth_ > 0) --pause_depth_;
}

microseconds RunStats::paused_time() {
  // The pause still going on is added to the answer but not stored, since end_pause() will add its
  // whole span later.
  if (pause_depth_ == 0) return paused_;
  return paused_ + std::max(clock_.monotonic() - pause_began_, microseconds{0});
}

// A wall clock set back (or a change of daylight saving time) never makes
// the run's time negative.
microseconds RunStats::took() {
  if (!started_) return microseconds{0};
  return std::max((finished_ ? *finished_ : clock_.monotonic()) - *started_, microseconds{0});
}

std::optional<microseconds> RunStats::time_left() {
  if (done_ == 0 || done_ >= total_) return std::nullopt;
  const microseconds working = std::max(took() - paused_time(), microseconds{0});
  return working * static_cast<long>(total_ - done_) / static_cast<long>(done_);
}

void RunStats::set_account(LedgerCounts counts, std::size_t pending,
                           std::size_t first_pending_row) {
  account_ = std::move(counts);
  pending_ = pending;
  first_pending_row_ = first_pending_row;
}

void RunStats::record(Outcome outcome, std::size_t cells_cut) {
  if (outcome == Outcome::kRowWritten) ++rows_;
  ++done_;
  cells_cut_ += cells_cut;
}

void RunStats::clear_line() {
  // The flag is set only on a terminal, so a redirected standard error receives no wipe sequence.
  if (!line_shown_) return;
  console_.err() << kClearLine << std::flush;
  line_shown_ = false;
}

void RunStats::show_progress() {
  show_title();
  if (!console_.err_is_terminal()) return;
  std::vector<LinePart> parts = progress_parts();
  parts.front().keep = kAlwaysKept;
  draw_status_line(console_, parts);
  line_shown_ = true;
}

void RunStats::show_title() {
  const std::size_t percent = total_ == 0 ? 0 : done_ * 100 / total_;
  std::string text = tr("offerscan {0}/{1} {2}%", grouped(done_), grouped(total_), percent);
  if (const auto left = time_left()) text += tr(", about {0} left", clock_of(*left));
  console_.set_title(text);
}

void RunStats::write_summary() {
  clear_line();
  // A file or a pipe has no width: its lines are not broken.
  const std::size_t columns = console_.err_is_terminal() ? status_line_columns(console_)
                                                         : std::numeric_limits<std::size_t>::max();
  for (const std::string& line : summary_lines(columns)) console_.err() << line << '\n';
  console_.err() << std::flush;
}

std::vector<LinePart> RunStats::progress_parts() {
  const std::string comma = tr(", ");
  std::vector<LinePart> parts{{tr("{0}/{1} numbers", done_, total_), 40},
                              {comma + counted(rows_, tr_noop("{0} row"), tr_noop("{0} rows")), 20},
                              {comma + tr("{0} without a row", done_ - rows_), 10},
                              {comma + tr("{0} elapsed", clock_of(took())), 0}};
  if (const auto left = time_left()) {
    parts.push_back({comma + (pause_depth_ > 0 ? tr("ETA {0} after the pause", clock_of(*left))
                                               : tr("ETA {0}", clock_of(*left))),
                     30});
  }
  return parts;
}

std::vector<LinePart> RunStats::pause_parts() {
  if (done_ == 0 || !started_) return {};
  std::vector<LinePart> parts = progress_parts();
  parts.front().text = tr("; ") + parts.front().text;
  return parts;
}

void RunStats::show_end_in_title(bool complete) {
  const char* form = pending_ > 0
                         ? tr_noop("offerscan stopped: {0}, {1} without a row, {2} not yet saved")
                     : complete ? tr_noop("offerscan finished: {0}, {1} without a row")
                                : tr_noop("offerscan stopped: {0}, {1} without a row");
  console_.set_title(tr(form, counted(account_.rows, tr_noop("{0} row"), tr_noop("{0} rows")),
                        account_.unwritten_total(), pending_));
}

std::vector<std::string> RunStats::summary_lines(std::size_t columns) {
  const std::string semicolon = tr("; ");
  std::vector<std::string> lines;
  // A line longer than the window is broken where a reader expects it, not
  // wherever the window's edge falls.
  const auto add_line = [&](const std::string& line) {
    for (std::string& part : wrap_to_width(line, columns)) lines.push_back(std::move(part));
  };
  // Parts joined on one line while they fit, each after its separator, the
  // rest on the next: no count is left out, and none is broken.
  struct Part {
    std::string separator;
    std::string text;
  };
  const auto add_joined = [&](const std::vector<Part>& parts) {
    std::string line;
    for (const Part& part : parts) {
      if (!line.empty() && display_width(line + part.separator + part.text) > columns) {
        add_line(line);
        line.clear();
      }
      line += (line.empty() ? "" : part.separator) + part.text;
    }
    if (!line.empty()) add_line(line);
  };
  // "result: x.xlsx", or the path alone on the next line when the two would
  // not fit: a path broken by the window's edge cannot be copied.
  const auto add_path = [&](const char* form, const std::string& path) {
    const std::string line = tr(form, path);
    if (display_width(line) <= columns) {
      lines.push_back(line);
    } else {
      lines.push_back(tr(form, ""));
      lines.push_back(path);
    }
  };

  // The counts are the account's: what the two workbooks hold, each 原因
  // as the workbook writes it, so that staff can find it there.
  std::vector<Part> counts{
      {"", counted(account_.rows, tr_noop("{0} row written"), tr_noop("{0} rows written"))}};
  if (const std::size_t without = account_.unwritten_total(); without > 0) {
    // "26 entries without a row (运行中止 1, 未处理 25)", broken between
    // reasons when it does not fit.
    const std::string total =
        counted(without, tr_noop("{0} entry without a row"), tr_noop("{0} entries without a row"));
    const std::string form = tr("{0} ({1})", total, "\x1f");
    const std::size_t mark = form.find('\x1f');
    const std::string comma = tr(", ");
    for (std::size_t i = 0; i < account_.unwritten.size(); ++i) {
      const auto& [reason, n] = account_.unwritten[i];
      std::string text = reason + " " + std::to_string(n);
      if (i == 0) text = form.substr(0, mark) + text;
      if (i + 1 == account_.unwritten.size()) text += form.substr(mark + 1);
      counts.push_back({i == 0 ? semicolon : comma, std::move(text)});
    }
  }
  if (pending_ > 0) {
    // Not on disk: the lock file keeps them for the next run.
    counts.push_back(
        {semicolon,
         tr(pending_ == 1 ? tr_noop("{0} entry not yet saved (row {1} of the list): the next run "
                                    "in this folder writes it to the file of numbers without a row")
                          : tr_noop("{0} entries not yet saved (from row {1} of the list on): the "
                                    "next run in this folder writes them to the file of numbers "
                                    "without a row"),
            pending_, first_pending_row_)});
  }
  add_joined(counts);

  add_path(tr_noop("result: {0}"), result_path_.empty() ? tr("none") : result_path_);
  if (!unwritten_path_.empty()) add_path(tr_noop("numbers without a row: {0}"), unwritten_path_);

  // The pauses and the cut cells, each said when there was one.
  const std::tuple<std::size_t, const char*, const char*> noted[] = {
      {session_expired_, tr_noop("{0} expired-session pause"),
       tr_noop("{0} expired-session pauses")},
      {outage_pauses_, tr_noop("{0} service-outage pause"), tr_noop("{0} service-outage pauses")},
      {cells_cut_, tr_noop("{0} cell cut to Excel's limit of 32,767 characters"),
       tr_noop("{0} cells cut to Excel's limit of 32,767 characters")}};
  std::vector<Part> notes;
  for (const auto& [n, one, many] : noted) {
    if (n > 0) notes.push_back({semicolon, counted(n, one, many)});
  }
  add_joined(notes);

  const microseconds spent = took();
  const microseconds paused = paused_time();
  std::string times = tr("took {0}, paused {1}", clock_of(spent), clock_of(paused));
  if (done_ > 0) {
    const double per_number =
        std::chrono::duration<double>(std::max(spent - paused, microseconds{0})).count() /
        static_cast<double>(done_);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", per_number);
    times += tr(", ") + tr("{0} s per number", buffer);
  }
  add_line(times);

  // Numbers the service was asked about, or never reached, can be tried
  // again; cells that are not phone numbers cannot.
  const std::string not_a_number = unwritten_text(kReasonNotAPhoneNumber);
  const bool worth_trying = std::any_of(
      account_.unwritten.begin(), account_.unwritten.end(),
      [&](const auto& reason) { return reason.first != not_a_number && reason.second > 0; });
  if (!unwritten_path_.empty() && worth_trying) {
    add_line(
        tr("To try those numbers again, give the file of numbers without a row at the first "
           "prompt; that run writes a result of its own."));
  }
  return lines;
}

Countdown::~Countdown() {
  clear();
  if (stats_ != nullptr) stats_->show_title();
}

void Countdown::show(std::chrono::milliseconds left) {
  const std::string time_left = clock_text(std::chrono::ceil<std::chrono::seconds>(left));
  const PauseTexts& texts = kPauseTexts[static_cast<std::size_t>(reason_)];
  console_.set_title(tr(texts.title, time_left));
  if (!console_.err_is_terminal()) return;
  std::vector<LinePart> parts{{tr(texts.line, time_left), kAlwaysKept}};
  if (stats_ != nullptr) std::ranges::move(stats_->pause_parts(), std::back_inserter(parts));
  draw_status_line(console_, parts);
  shown_ = true;
}

void Countdown::clear() {
  if (!shown_) return;
  shown_ = false;
  console_.err() << kClearLine << std::flush;
}

std::string held_file_title(const std::string& path) {
  // After the last separator; npos + 1 is 0, the whole path.
  return tr("offerscan waiting for {0} to be closed", path.substr(path.find_last_of("/\\") + 1));
}

HeldFileWait::HeldFileWait(Console& console, RunStats* stats) {
  constexpr double kRetrySeconds = 2.0;  // as the notice says
  set_held_target_wait([&console](const std::string& target, unsigned failed_tries) {
    if (failed_tries == 1) {
      // A progress line may stand on the terminal; the notice takes its place
      // and the next progress line is drawn below it.
      if (console.err_is_terminal()) console.err() << kClearLine;
      console.set_title(held_file_title(target));
      console.err() << tr("cannot save {0}: another program has it open; close it there, and "
                          "saving is tried again every 2 seconds",
                          target)
                    << std::endl;
    }
    // The real clock whatever the run's: the holder lets go in real time.
    real_clock().pause(kRetrySeconds);
  });
  if (stats == nullptr) return;
  set_held_target_watch([stats](bool waiting) {
    if (waiting) {
      stats->begin_pause();
    } else {
      stats->end_pause();
      stats->show_title();
    }
  });
}

HeldFileWait::~HeldFileWait() {
  set_held_target_wait({});
  set_held_target_watch({});
}

}  // namespace offerscan
