// Columns on a console, and lines fitted to them: what keeps the progress
// line and a pause's countdown on one row of an 80- or 60-column window.
#include "platform/text/display_width.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "batch/run_stats.h"
#include "platform/lang/message.h"
#include "support/fake_console.h"

namespace offerscan {
namespace {

TEST(DisplayWidth, CountsWideAndAmbiguousAsTwoAndMarksAsNothing) {
  const struct {
    const char* text;
    std::size_t columns;
  } cases[] = {
      {"", 0},
      {"abc 1:00", 8},
      {"登录过期", 8},
      {"：，（）", 8},              // fullwidth punctuation
      {"…—“”", 8},                  // ambiguous: two on a Chinese console
      {"①─αЖ", 8},                  // ambiguous too
      {"e\u0301", 1},               // a combining accent adds nothing
      {"\u200b\u200d", 0},          // zero-width space and joiner
      {"한\u1161", 2},              // a medial jamo joins the syllable
      {"\U00020000\U0001F600", 4},  // beyond the basic plane
      {"\xff", 2},                  // a stray byte shows as U+FFFD
      {"a\tb", 2},                  // control characters take no column
  };
  for (const auto& c : cases) EXPECT_EQ(display_width(c.text), c.columns) << c.text;
}

TEST(DisplayWidth, HeadWithinCutsBetweenCharacters) {
  EXPECT_EQ(head_within("登录过期", 5), "登录");
  EXPECT_EQ(head_within("登录过期", 4), "登录");
  EXPECT_EQ(head_within("ab登", 3), "ab");
  EXPECT_EQ(head_within("e\u0301x", 1), "e\u0301");  // the mark stays with its letter
  EXPECT_EQ(head_within("abc", 0), "");
  EXPECT_EQ(head_within("abc", 10), "abc");
}

TEST(FitLine, LeavesOutTheLeastUsefulPartsFirst) {
  const std::vector<LinePart> parts{
      {"head", kAlwaysKept}, {", one", 1}, {", two", 2}, {", zero", 0}, {", other zero", 0}};
  const struct {
    std::size_t columns;
    const char* line;
  } cases[] = {
      {100, "head, one, two, zero, other zero"},
      {32, "head, one, two, zero, other zero"},
      {31, "head, one, two, zero"},  // of equal parts the last goes first
      {20, "head, one, two, zero"},
      {19, "head, one, two"},
      {13, "head, two"},
      {8, "head"},
      {4, "head"},
      {3, "h…"},  // the kept part is cut, and the cut is marked
      {1, "h"},
      {0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fit_line(parts, c.columns), c.line) << c.columns;
  // A short part left out for a long one comes back once the long one goes.
  const std::vector<LinePart> uneven{{"head", kAlwaysKept}, {", a", 1}, {", long part", 2}};
  EXPECT_EQ(fit_line(uneven, 10), "head, a");
  EXPECT_EQ(fit_line(uneven, 15), "head, long part");
}

TEST(FitLine, CountsColumnsNotBytes) {
  const std::vector<LinePart> parts{{"登录过期暂停", kAlwaysKept}, {"，还剩", 0}};
  EXPECT_EQ(fit_line(parts, 18), "登录过期暂停，还剩");
  EXPECT_EQ(fit_line(parts, 17), "登录过期暂停");
  EXPECT_EQ(fit_line(parts, 11), "登录过期…");
}

TEST(WrapToWidth, BreaksAtBlanksAndBetweenWideCharactersButNotBeforeClosingMarks) {
  using Lines = std::vector<std::string>;
  const struct {
    const char* text;
    std::size_t columns;
    Lines lines;
  } cases[] = {
      {"short", 10, {"short"}},
      {"", 10, {""}},
      {"one two three", 7, {"one two", "three"}},
      {"one two three", 6, {"one", "two", "three"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},  // no place to break: cut
      {"要重查这些号码", 6, {"要重查", "这些号", "码"}},
      {"号码，重查", 4, {"号", "码，", "重查"}},  // "，" never begins a line
      {"已写入 3 行；结果", 8, {"已写入 3", "行；结果"}},
      {"ab中文", 3, {"ab", "中", "文"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wrap_to_width(c.text, c.columns), c.lines) << c.text << " " << c.columns;
  }
}

// The lines a run redraws, one per "\r ESC [K", as last drawn.
std::vector<std::string> drawn_lines(const std::string& err) {
  std::vector<std::string> lines;
  for (std::size_t at = err.find("\r\x1b[K"); at != std::string::npos;) {
    const std::size_t next = err.find("\r\x1b[K", at + 1);
    std::string line = err.substr(at + 4, next == std::string::npos ? next : next - at - 4);
    if (!line.empty()) lines.push_back(line);
    at = next;
  }
  return lines;
}

// A clock that moves only when the run pauses.
class MovingClock : public Clock {
 public:
  LocalTime now() override { return now_; }
  std::chrono::microseconds monotonic() override { return now_.time_since_epoch(); }
  void pause(double span) override { now_ += std::chrono::microseconds{std::llround(span * 1e6)}; }

 private:
  LocalTime now_{};
};

class LanguageScope {
 public:
  explicit LanguageScope(const char* language) { set_language(language); }
  ~LanguageScope() { set_language("en"); }
};

// On a console of 80 or 60 columns, in English and in Chinese, the progress
// line and the countdown never reach the last column, the countdown always
// shows its time left, and what a wide console shows in full is shortened,
// not cut, at these widths.
TEST(StatusLines, FitEightyAndSixtyColumnsInBothLanguages) {
  for (const char* language : {"en", "zh"}) {
    const LanguageScope scope(language);
    for (const int columns : {80, 60, 40}) {
      testing::FakeConsole console("", true);
      console.set_columns(columns);
      MovingClock clock;
      RunStats stats(console, clock);
      stats.start();
      stats.set_total(12345);
      for (int i = 0; i < 1234; ++i)
        stats.record(i % 3 == 0 ? Outcome::kNoActivityMatched : Outcome::kRowWritten);
      clock.pause(3725);
      stats.show_progress();
      {
        const PauseTimer pause(&stats);
        Countdown countdown(console, PauseReason::kNewLogin, &stats);
        countdown.show(std::chrono::milliseconds(9'999'001));
        countdown.show(std::chrono::seconds(1));
      }
      const std::vector<std::string> lines = drawn_lines(console.err_text());
      ASSERT_EQ(lines.size(), 3u) << console.err_text();
      for (const std::string& line : lines) {
        EXPECT_LE(display_width(line), static_cast<std::size_t>(columns - 1))
            << language << " " << columns << ": " << line;
        EXPECT_EQ(line.find("…"), std::string::npos) << line;
      }
      EXPECT_EQ(lines[0].rfind(tr("{0}/{1} numbers", 1234, 12345), 0), 0u) << lines[0];
      EXPECT_EQ(lines[1].rfind(tr("Session pause: {0} left", "2:46:40"), 0), 0u) << lines[1];
      EXPECT_EQ(lines[2].rfind(tr("Session pause: {0} left", "0:00:01"), 0), 0u) << lines[2];
      // The title says why the run waits, then the progress again.
      ASSERT_GE(console.titles().size(), 3u);
      EXPECT_EQ(console.titles()[1], tr("offerscan paused: log in again, {0} left", "2:46:40"));
      EXPECT_EQ(
          console.titles().back().rfind(tr("offerscan {0}/{1} {2}%", "1,234", "12,345", 9), 0), 0u)
          << console.titles().back();
    }
  }
}

// The other pauses name themselves in the title too: the outage pause's
// countdown, and a save waiting for a file another program holds open (by
// the file's name alone, which is what fits on a taskbar button).
TEST(StatusLines, TitlesNameTheOutageAndTheHeldFile) {
  testing::FakeConsole console("", true);
  {
    Countdown countdown(console, PauseReason::kOutage, nullptr);
    countdown.show(std::chrono::milliseconds(299'500));
  }
  EXPECT_EQ(console.titles(),
            std::vector<std::string>{"offerscan paused: waiting for the service, 0:05:00 left"});
  EXPECT_EQ(console.err_text(), "\r\x1b[KWaiting for the service: 0:05:00 left\r\x1b[K");
  EXPECT_EQ(held_file_title("C:\\Users\\张三\\桌面\\名单20240506 07-08-09.xlsx"),
            "offerscan waiting for 名单20240506 07-08-09.xlsx to be closed");
  EXPECT_EQ(held_file_title("/home/x/结果.xlsx"), "offerscan waiting for 结果.xlsx to be closed");
}

// The summary on a terminal: short lines within the width, in both
// languages; a path that does not fit beside its label stands on a line of
// its own, whole; when numbers can be tried again, one line says how.
TEST(StatusLines, SummaryLinesFitTheWidthAndKeepPathsWhole) {
  const std::string result = "/home/张三/桌面/五月营销名单（第二批）/名单20240506 07-08-09.xlsx";
  const std::string unwritten =
      "/home/张三/桌面/五月营销名单（第二批）/名单20240506 07-08-09 未写入.xlsx";
  for (const char* language : {"en", "zh"}) {
    const LanguageScope scope(language);
    testing::FakeConsole console("", true);
    console.set_columns(60);
    MovingClock clock;
    RunStats stats(console, clock);
    stats.start();
    stats.set_total(10);
    stats.set_result_path(result);
    LedgerCounts account{1, {}};
    for (const Outcome outcome :
         {Outcome::kRowWritten, Outcome::kNoActivityMatched, Outcome::kActivitySearchFailed,
          Outcome::kNoMeansMatched, Outcome::kSessionExpiredTwice, Outcome::kProfileQueryFailed}) {
      stats.record(outcome);
      if (outcome != Outcome::kRowWritten)
        account.unwritten.emplace_back(outcome_reason_zh(outcome), 1);
    }
    account.unwritten.emplace_back("未处理", 4);
    account.unwritten.emplace_back("不是手机号", 2);
    stats.set_account(account, 0, 0);
    stats.set_unwritten_path(unwritten);
    clock.pause(12);
    stats.write_summary();

    std::vector<std::string> lines;
    std::istringstream err(console.err_text());
    for (std::string line; std::getline(err, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 6u) << console.err_text();
    for (const std::string& line : lines) {
      if (line == result || line == unwritten) continue;
      EXPECT_LE(display_width(line), 59u) << language << ": " << line;
    }
    EXPECT_NE(std::find(lines.begin(), lines.end(), result), lines.end()) << console.err_text();
    EXPECT_NE(std::find(lines.begin(), lines.end(), unwritten), lines.end()) << console.err_text();
    // Every count is there, spread over lines rather than left out.
    const std::string all = console.err_text();
    for (const std::string& count :
         {tr("{0} row written", 1), tr("{0} entries without a row", 11), std::string("未处理 4"),
          std::string("不是手机号 2"), outcome_reason_zh(Outcome::kSessionExpiredTwice) + " 1"}) {
      EXPECT_NE(all.find(count), std::string::npos) << count << "\n" << all;
    }
    // The last lines: how to try them again, broken where a reader expects.
    const std::vector<std::string> hint = wrap_to_width(
        tr("To try those numbers again, give the file of numbers without a row at the first "
           "prompt; that run writes a result of its own."),
        59);
    ASSERT_GE(hint.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(hint.size()), lines.end()),
              hint);
  }
}

}  // namespace
}  // namespace offerscan
