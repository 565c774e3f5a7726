// A Console over strings for tests: the answers are given up front as the
// text typed, and everything written to standard output and standard error is
// kept for the test to read. Records which reads asked to hide the echo.
#pragma once

#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/console.h"

namespace offerscan::testing {

class FakeConsole : public Console {
 public:
  explicit FakeConsole(std::string typed = "", bool err_terminal = false)
      : in_(std::move(typed)), err_terminal_(err_terminal) {}

  std::ostream& out() override { return out_; }
  std::ostream& err() override { return err_; }
  bool err_is_terminal() const override { return err_terminal_; }
  int columns() const override { return columns_; }
  void set_columns(int columns) { columns_ = columns; }
  bool owns_window() const override { return false; }
  void wait_for_enter() override {}
  void begin_unattended() override { ++unattended_; }
  void end_unattended() override { --unattended_; }
  void set_title(const std::string& title) override {
    titles_.push_back(title);
    titles_unattended_.push_back(unattended_ > 0);
  }
  // The titles set, in order, and whether each came within the unattended part.
  const std::vector<std::string>& titles() const { return titles_; }
  const std::vector<bool>& titles_unattended() const { return titles_unattended_; }
  // Begun and not yet ended unattended parts: 0 once a run has returned.
  int unattended() const { return unattended_; }

  std::optional<std::string> read_line(const std::string& prompt, bool hide_echo) override {
    out_ << prompt;
    hidden_.push_back(hide_echo);
    std::string line;
    if (!std::getline(in_, line)) return std::nullopt;
    return line;
  }

  // Input on a terminal, where lines can be typed during a run. A scripted
  // line arrives once the waits asked for since the start add up to `after`.
  void set_in_terminal(bool terminal) { in_terminal_ = terminal; }
  void type_during_run(std::chrono::milliseconds after, std::string line) {
    typed_.push_back({after, std::move(line)});
  }
  bool in_is_terminal() const override { return in_terminal_; }
  std::optional<std::string> wait_for_line(std::chrono::milliseconds wait) override {
    if (!in_terminal_) return std::nullopt;
    waits_.push_back(wait);
    if (!typed_.empty() && typed_.front().after <= waited_ + wait) {
      waited_ = std::max(waited_, typed_.front().after);
      std::string line = std::move(typed_.front().line);
      typed_.pop_front();
      return line;
    }
    waited_ += wait;
    return std::nullopt;
  }
  void begin_hidden_input() override { ++hidden_input_; }
  void end_hidden_input() override { --hidden_input_; }
  // Begun and not yet ended hidden inputs: 0 once a run has returned.
  int hidden_input() const { return hidden_input_; }
  // The time spent in wait_for_line, as the waits asked for add up.
  std::chrono::milliseconds waited() const { return waited_; }

  std::string out_text() const { return out_.str(); }
  std::string err_text() const { return err_.str(); }
  const std::vector<bool>& hidden_reads() const { return hidden_; }

 private:
  std::istringstream in_;
  std::ostringstream out_;
  std::ostringstream err_;
  bool err_terminal_;
  int columns_ = 80;
  std::vector<bool> hidden_;
  int unattended_ = 0;
  int hidden_input_ = 0;
  std::vector<std::string> titles_;
  std::vector<bool> titles_unattended_;
  struct Typed {
    std::chrono::milliseconds after;
    std::string line;
  };
  bool in_terminal_ = false;
  std::deque<Typed> typed_;
  std::vector<std::chrono::milliseconds> waits_;
  std::chrono::milliseconds waited_{0};
};

}  // namespace offerscan::testing
