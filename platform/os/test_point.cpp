/*
 * Holds one process-wide handler; test_point loads it once, so the null check and the call use the
 * same pointer.
 */
#include "platform/os/test_point.h"

#include <atomic>

namespace offerscan {
namespace {
std::atomic<TestPointHandler> handler{nullptr};
}  // namespace

void set_test_point_handler(TestPointHandler new_handler) noexcept {
  handler.store(new_handler);
}

void test_point(const char* name) noexcept {
  if (const TestPointHandler current = handler.load()) current(name);
}

}  // namespace offerscan
