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

// The wait a run gives its saves, in force for the life of the object; a held
// file fails its save at once again afterwards. At the first failed try one
// line on `console`'s standard error asks to close the file there (in place
// of a progress line standing on a terminal), and the window's title names it
// until the run shows its progress again; then, before every try, 2 s on the
// real clock, which Ctrl+C cuts short with InterruptedError.
class HeldFileWait {
 public:
  explicit HeldFileWait(Console& console);
  ~HeldFileWait() { set_held_target_wait({}); }
  HeldFileWait(const HeldFileWait&) = delete;
  HeldFileWait& operator=(const HeldFileWait&) = delete;
};

}  // namespace offerscan
