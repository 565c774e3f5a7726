// The batch driver: the five questions, the start line, the result workbook,
// the walk over the phone list and the finish line. It owns the answers, the
// session cookie map and the workbook for the whole run and lends them to the
// pipeline one phone number at a time; the service, the console and the clock
// are the caller's, lent for the run.
#pragma once

#include <string>
#include <system_error>

#include "platform/os/console.h"
#include "platform/os/interrupt.h"
#include "service/query_result.h"
#include "service/service_address.h"

namespace offerscan {

// Runs once. Returns 1 after a complete run; -1 when a failure ended it (its
// message printed on a line of its own) or Ctrl+C did (an empty line
// printed). Rows saved before stay. `address` is where `service` sends, as
// the message of a run that cannot reach it names it.
// A non-empty `given_path` answers the first question (the phone list named
// on the command line): the question is shown with the path after it, as if
// typed, and the path is taken as it is.
int main(Console& console, Clock& clock, ServiceExchange& service, const ServiceAddress& address,
         const std::string& given_path = "");

// The line for a lock file beside the result that cannot be created: the
// first file a run makes in the list's folder, so a folder that cannot be
// written (no permission, a read-only share or medium) is said as such, with
// what to do; any other failure names the lock file and the system's reason.
std::string lock_file_problem(const std::string& lock_path, const std::error_code& error);

}  // namespace offerscan
