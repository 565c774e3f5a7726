// The batch driver: the five questions, the start line, the result workbook,
// the walk over the phone list and the finish line. It owns the answers, the
// session cookie map and the workbook for the whole run and lends them to the
// pipeline one phone number at a time.
#pragma once

#include <string>

#include "platform/os/clock.h"
#include "platform/os/console.h"

namespace offerscan {

// Runs once with the process console and the real clock. Returns 1 after a
// complete run; -1 when a failure ended it (its message printed on a line of
// its own) or Ctrl+C did (an empty line printed). Rows saved before stay.
// A non-empty `given_path` answers the first question (the phone list named
// on the command line): the question is shown with the path after it, as if
// typed, and the path is taken as it is.
int main(const std::string& given_path = "");
int main(Console& console, Clock& clock, const std::string& given_path = "");

}  // namespace offerscan
