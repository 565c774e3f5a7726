#include "platform/os/clock.h"

#include <thread>

#include "platform/os/interrupt.h"

namespace offerscan {
namespace {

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

Clock& real_clock() {
  static RealClock clock;
  return clock;
}

}  // namespace offerscan
