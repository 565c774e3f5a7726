#include "platform/os/interrupt.h"

#include <atomic>
#include <thread>

#include "platform/error.h"

namespace offerscan {
namespace {
std::atomic<bool> flag{false};
std::atomic<bool> gone{false};
std::atomic<bool> closing{false};
std::atomic<TestPointHandler> test_point_handler{nullptr};
static_assert(std::atomic<bool>::is_always_lock_free);

// Short enough that Ctrl+C ends a pause well within a second.
constexpr std::chrono::milliseconds kSlice{50};

class RealClock final : public Clock {
 public:
  LocalTime now() override { return local_now(); }
  std::chrono::microseconds monotonic() override {
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
  }

  void pause(double seconds) override {
    using namespace std::chrono;
    throw_if_interrupted();
    if (!(seconds > 0)) return;
    const auto deadline =
        steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(seconds));
    for (auto now = steady_clock::now(); now < deadline; now = steady_clock::now()) {
      std::this_thread::sleep_for(std::min<steady_clock::duration>(deadline - now, kSlice));
      throw_if_interrupted();
    }
  }
};
}  // namespace

bool interrupt_requested() noexcept {
  return flag.load(std::memory_order_relaxed);
}
void request_interrupt() noexcept {
  flag.store(true, std::memory_order_relaxed);
}
// `closing` stays set: a run being ended from outside is not resumed by clearing the interrupt.
void clear_interrupt() noexcept {
  flag.store(false, std::memory_order_relaxed);
  gone.store(false, std::memory_order_relaxed);
}
void note_console_gone() noexcept {
  gone.store(true, std::memory_order_relaxed);
  flag.store(true, std::memory_order_relaxed);
}
bool console_gone() noexcept {
  return gone.load(std::memory_order_relaxed);
}
bool closing_requested() noexcept {
  return closing.load(std::memory_order_relaxed);
}
void request_closing() noexcept {
  closing.store(true, std::memory_order_relaxed);
  request_interrupt();
}
void throw_if_interrupted() {
  if (interrupt_requested()) throw InterruptedError();
}

void set_test_point_handler(TestPointHandler new_handler) noexcept {
  test_point_handler.store(new_handler);
}
void test_point(const char* name) noexcept {
  if (const TestPointHandler current = test_point_handler.load()) current(name);
}

Clock& real_clock() {
  static RealClock clock;
  return clock;
}

}  // namespace offerscan
