// A Clock for tests: hands out scripted readings in order and records every
// pause instead of waiting. The test owns it; an optional hook runs at each
// pause (to change the world the next step meets, or to throw as Ctrl+C would).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/os/interrupt.h"

namespace offerscan::testing {

class FakeClock : public Clock {
 public:
  FakeClock() = default;
  explicit FakeClock(std::vector<LocalTime> readings) : readings_(std::move(readings)) {}

  // The scripted readings in order; once they run out, the last one again (a
  // clock that stands still), or the epoch when none were given.
  LocalTime now() override {
    ++reads_;
    if (readings_.empty()) return LocalTime{};
    const std::size_t at = next_ < readings_.size() ? next_++ : readings_.size() - 1;
    last_ = readings_[at];
    return last_;
  }

  // The last reading handed out, taken for a clock that never jumps; it
  // uses up no scripted reading.
  std::chrono::microseconds monotonic() override { return last_.time_since_epoch(); }

  void pause(double seconds) override {
    pauses_.push_back(seconds);
    if (on_pause_) on_pause_(seconds);
  }

  void on_pause(std::function<void(double)> hook) { on_pause_ = std::move(hook); }
  const std::vector<double>& pauses() const { return pauses_; }
  std::size_t reads() const { return reads_; }

 private:
  std::vector<LocalTime> readings_;
  std::size_t next_ = 0;
  std::size_t reads_ = 0;
  LocalTime last_{};
  std::vector<double> pauses_;
  std::function<void(double)> on_pause_;
};

// A local reading from its parts: local_time(2024, 5, 6, 7, 8, 9, 123456).
inline LocalTime local_time(int year, unsigned month, unsigned day, int hour, int minute,
                            int second, long micros = 0) {
  using namespace std::chrono;
  const local_days date{std::chrono::year{year} / month / day};
  return LocalTime{date + hours{hour} + minutes{minute} + seconds{second} + microseconds{micros}};
}

}  // namespace offerscan::testing
