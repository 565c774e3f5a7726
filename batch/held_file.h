// What the user is told while a file the run saves is held open by another
// program (on Windows, a workbook open in a spreadsheet program), and how the
// save waits for it. platform/os/atomic_file.h leaves both to its caller.
#pragma once

#include <string>

#include "platform/os/atomic_file.h"
#include "platform/os/console.h"

namespace offerscan {

// The window's title while a save waits for a file another program holds
// open: "offerscan waiting for x.xlsx to be closed", the file's name alone.
std::string held_file_title(const std::string& path);

// The wait a run gives its saves: at the first failed try one line on
// `console`'s standard error, asking to close the file there (it takes the
// place of a progress line standing on a terminal), and the file named in the
// window's title until the run shows its progress again; then, before every try,
// 2 s on the real clock, which Ctrl+C cuts short with InterruptedError.
HeldTargetWait held_file_wait(Console& console);

// The wait above, in force for the life of the object (the saves of one run);
// afterwards a held file fails its save at once again.
class HeldFileWait {
 public:
  explicit HeldFileWait(Console& console) { set_held_target_wait(held_file_wait(console)); }
  ~HeldFileWait() { set_held_target_wait({}); }
  HeldFileWait(const HeldFileWait&) = delete;
  HeldFileWait& operator=(const HeldFileWait&) = delete;
};

}  // namespace offerscan
