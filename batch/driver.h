// The batch driver: the five questions, the start line, the result workbook,
// the walk over the phone list and the finish line. It owns the answers, the
// session cookie map and the workbook for the whole run and lends them to the
// pipeline one phone number at a time; the service, the console and the clock
// are the caller's, lent for the run.
#pragma once

#include <string>

#include "platform/os/clock.h"
#include "platform/os/console.h"
#include "service/service_address.h"
#include "service/service_exchange.h"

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

}  // namespace offerscan
