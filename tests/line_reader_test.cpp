// The console's line reading, the rule both systems share: input as it
// arrives in pieces from the system, lines as the dialogue takes them, with
// the line ends of a POSIX terminal or redirected input and of a Windows
// console (whose rules run here on either system).
#include "platform/os/line_reader.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/error.h"

namespace offerscan {
namespace {

using Ends = LineReader::Ends;
constexpr const char* kEnd = nullptr;  // the input ends here

// Takes every line, filling from `pieces` one at a time; "<end>" marks the
// nullopt that ends the lines.
std::vector<std::string> lines_of(Ends ends, const std::vector<const char*>& pieces) {
  LineReader reader;
  std::size_t next = 0;
  const auto fill = [&] {
    ASSERT_LT(next, pieces.size()) << "filled past the input";
    if (pieces[next] == kEnd) {
      reader.end_input();
    } else {
      reader.append(pieces[next]);
    }
    ++next;
  };
  std::vector<std::string> lines;
  for (int taken = 0; taken < 10; ++taken) {
    const std::optional<std::string> line = reader.take_line(ends, fill);
    lines.push_back(line ? *line : "<end>");
    if (!line) break;
  }
  return lines;
}

TEST(LineReader, TakesLinesAsTheSystemEndsThem) {
  const struct {
    const char* what;
    Ends ends;
    std::vector<const char*> pieces;
    std::vector<std::string> lines;
  } cases[] = {
      {"lines split across pieces", Ends::lf, {"ab", "c\nd", "e\n", kEnd}, {"abc", "de", "<end>"}},
      {"several lines in one piece", Ends::lf, {"a\n\nb\n", kEnd}, {"a", "", "b", "<end>"}},
      {"a last line without a break counts", Ends::lf, {"a\nlast", kEnd}, {"a", "last", "<end>"}},
      {"nothing at all", Ends::lf, {kEnd}, {"<end>"}},
      {"UTF-8 split inside a character", Ends::lf, {"\xe6\xb5", "\x81\n", kEnd}, {"流", "<end>"}},
      {"CR and Ctrl+Z are text when lines end at LF",
       Ends::lf,
       {"a\r\n\x1a\n", kEnd},
       {"a\r", "\x1a", "<end>"}},
      {"a console drops the CR of CR LF", Ends::console, {"a\r\nb\n", kEnd}, {"a", "b", "<end>"}},
      {"a console keeps a CR inside a line", Ends::console, {"a\rb\r\n", kEnd}, {"a\rb", "<end>"}},
      {"Ctrl+Z at the start of a console line ends the input",
       Ends::console,
       {"a\r\n\x1azz\r\nnever\r\n"},
       {"a", "<end>"}},
      {"Ctrl+Z inside a console line is text",
       Ends::console,
       {"a\x1a\r\n", kEnd},
       {"a\x1a", "<end>"}},
      {"a console's last line is taken as it is", Ends::console, {"a\r", kEnd}, {"a\r", "<end>"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lines_of(c.ends, c.pieces), c.lines) << c.what;
  }
}

// A fill that throws (Ctrl+C) leaves what arrived for the next take; a fill
// that brings nothing (a wait that timed out) is called again.
TEST(LineReader, WhatArrivedOutlivesAnInterruptedFill) {
  LineReader reader;
  int calls = 0;
  reader.append("half");
  EXPECT_THROW(reader.take_line(Ends::lf, [] { throw InterruptedError(); }), InterruptedError);
  const auto fill = [&] {
    if (++calls == 3) reader.append(" done\n");
  };
  EXPECT_EQ(reader.take_line(Ends::lf, fill), "half done");
  EXPECT_EQ(calls, 3);
}

// whole_line() never fills and strips nothing but the LF; clear() drops
// what was typed before.
TEST(LineReader, WholeLineAndClear) {
  LineReader reader;
  reader.append("a\r\nb");
  EXPECT_EQ(reader.whole_line(), "a\r");
  EXPECT_EQ(reader.whole_line(), std::nullopt);
  reader.clear();
  reader.append("c\n");
  EXPECT_EQ(reader.whole_line(), "c");
  EXPECT_FALSE(reader.at_end());
  reader.end_input();
  EXPECT_TRUE(reader.at_end());
  EXPECT_EQ(reader.take_line(Ends::lf, [] { FAIL() << "filled after the end"; }), std::nullopt);
}

}  // namespace
}  // namespace offerscan
