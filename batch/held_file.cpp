#include "batch/held_file.h"

#include <ostream>
#include <string>

#include "batch/run_stats.h"
#include "platform/lang/message.h"
#include "platform/os/clock.h"

namespace offerscan {

std::string held_file_title(const std::string& path) {
  // After the last separator; npos + 1 is 0, the whole path.
  return tr("offerscan waiting for {0} to be closed", path.substr(path.find_last_of("/\\") + 1));
}

HeldFileWait::HeldFileWait(Console& console) {
  constexpr double kRetrySeconds = 2.0;  // as the notice says
  set_held_target_wait([&console](const std::string& target, unsigned failed_tries) {
    if (failed_tries == 1) {
      // A progress line may stand on the terminal; the notice takes its place
      // and the next progress line is drawn below it.
      if (console.err_is_terminal()) console.err() << kClearLine;
      console.set_title(held_file_title(target));
      console.err() << tr("cannot save {0}: another program has it open; close it there, and "
                          "saving is tried again every 2 seconds",
                          target)
                    << std::endl;
    }
    // The real clock whatever the run's: the holder lets go in real time.
    real_clock().pause(kRetrySeconds);
  });
}

}  // namespace offerscan
