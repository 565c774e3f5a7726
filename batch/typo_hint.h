// An early word when the typed names look mistyped: when the first three
// numbers that reached the activity pick all matched no activity, one line on
// standard error shows the typed name beside the names the service offered;
// the same for the means. Once per run for each, so a long list is not
// flooded, and a typo costs seconds instead of the whole list.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "batch/outcome.h"

namespace offerscan {

class TypoHint {
 public:
  TypoHint(std::string activity, std::string means)
      : activity_(std::move(activity)), means_(std::move(means)) {}

  // Looks at the result of one number; returns the hint line to print, or
  // an empty text.
  std::string see(const NumberResult& result);

  static constexpr std::size_t kNumbersBeforeHint = 3;

 private:
  struct Pick {
    std::size_t reached = 0;
    std::size_t missed = 0;
    bool done = false;
    std::vector<std::string> offered;
  };
  std::string look(Pick& pick, bool reached, bool missed, const NumberResult& result,
                   const char* message, const std::string& typed);

  std::string activity_;
  std::string means_;
  Pick activity_pick_;
  Pick means_pick_;
};

}  // namespace offerscan
