// The dialogue: the five questions of a run and the answers as the run uses
// them. The prompts are the contract's texts, asked in order on standard
// output.
#pragma once

#include <string>

#include "platform/os/console.h"
#include "service/query_result.h"

namespace offerscan {

struct Answers {
  std::string source_path;
  Cookies cookies;
  std::string keyword;
  std::string activity;
  std::string means;
};

// Asks the five questions. A non-empty `given_path` answers the first (the
// phone list named on the command line): the question is shown with the path
// after it, as if typed. Throws ConfigError for answers no request could
// carry, and an Error when the input ends at a prompt.
Answers ask_all(Console& console, const std::string& given_path);

}  // namespace offerscan
