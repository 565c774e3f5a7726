#include "batch/held_file.h"

#include <ostream>
#include <string>

#include "platform/lang/message.h"
#include "platform/os/clock.h"

namespace offerscan {
namespace {

constexpr double kRetrySeconds = 2.0;

}  // namespace

HeldTargetWait held_file_wait(Console& console) {
  return [&console](const std::string& target, unsigned failed_tries) {
    if (failed_tries == 1) {
      // A progress line may stand on the terminal; the notice takes its place
      // and the next progress line is drawn below it.
      if (console.err_is_terminal()) console.err() << "\r\x1b[K";
      console.err() << tr("cannot save {0}: another program has it open; close it there, and "
                          "saving is tried again every 2 seconds",
                          target)
                    << std::endl;
    }
    // The real clock whatever the run's: the holder lets go in real time.
    real_clock().pause(kRetrySeconds);
  };
}

}  // namespace offerscan
