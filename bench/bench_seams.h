// Stand-ins for the clock and the console of a run, so that a benchmark
// measures the tool's own work: the pacing pause is counted but not waited
// for, and the console swallows what it is given instead of keeping it.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>

#include "platform/os/console.h"
#include "platform/os/interrupt.h"

namespace offerscan::bench {

class ZeroPauseClock : public Clock {
 public:
  LocalTime now() override { return LocalTime{}; }
  std::chrono::microseconds monotonic() override { return std::chrono::microseconds{0}; }
  void pause(double seconds) override {
    ++pauses_;
    paused_seconds_ += seconds;
  }
  std::size_t pauses() const { return pauses_; }
  // What a real clock would have waited: the pacing that the figures leave out.
  double paused_seconds() const { return paused_seconds_; }

 private:
  std::size_t pauses_ = 0;
  double paused_seconds_ = 0;
};

// Keeps nothing, so that memory measured over a long run is not the log's.
class NullConsole : public Console {
 public:
  NullConsole() : sink_(&buffer_) {}
  std::ostream& out() override { return sink_; }
  std::ostream& err() override { return sink_; }
  bool err_is_terminal() const override { return false; }
  int columns() const override { return 80; }
  bool owns_window() const override { return false; }
  std::optional<std::string> read_line(const std::string&, bool) override { return std::nullopt; }
  bool in_is_terminal() const override { return false; }
  std::optional<std::string> wait_for_line(std::chrono::milliseconds) override {
    return std::nullopt;
  }
  void begin_hidden_input() override {}
  void end_hidden_input() override {}
  void wait_for_enter() override {}
  void begin_unattended() override {}
  void end_unattended() override {}
  void set_title(const std::string&) override {}

 private:
  struct DiscardBuffer : std::streambuf {
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  };
  DiscardBuffer buffer_;
  std::ostream sink_;
};

}  // namespace offerscan::bench
