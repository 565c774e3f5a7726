// A Console over strings for tests: the answers are given up front as the
// text typed, and everything written to standard output and standard error is
// kept for the test to read. Records which reads asked to hide the echo.
#pragma once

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

  std::optional<std::string> read_line(const std::string& prompt, bool hide_echo) override {
    out_ << prompt;
    hidden_.push_back(hide_echo);
    std::string line;
    if (!std::getline(in_, line)) return std::nullopt;
    return line;
  }

  std::string out_text() const { return out_.str(); }
  std::string err_text() const { return err_.str(); }
  const std::vector<bool>& hidden_reads() const { return hidden_; }

 private:
  std::istringstream in_;
  std::ostringstream out_;
  std::ostringstream err_;
  bool err_terminal_;
  std::vector<bool> hidden_;
};

}  // namespace offerscan::testing
