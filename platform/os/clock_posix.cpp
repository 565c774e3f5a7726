#include "platform/os/clock.h"

#include <ctime>

namespace offerscan {

LocalTime local_now() {
  using namespace std::chrono;
  const auto utc = time_point_cast<microseconds>(system_clock::now());
  const std::time_t secs = system_clock::to_time_t(time_point_cast<seconds>(utc));
  std::tm parts{};
  long offset = 0;
  if (localtime_r(&secs, &parts) != nullptr) offset = parts.tm_gmtoff;
  return LocalTime{utc.time_since_epoch() + seconds{offset}};
}

}  // namespace offerscan
