// What became of one phone number: a row, or the step at which it dropped out
// without one. The pipeline gives it; the run's statistics count it.
#pragma once

namespace offerscan {

enum class Outcome {
  kRowWritten,
  kSubscriberQueryFailed,
  kActivitySearchFailed,
  kNoActivityMatched,
  kMeansListingFailed,
  kNoMeansMatched,
  kMeansDetailFailed,
  kProfileQueryFailed,
};

inline constexpr int kOutcomeCount = 8;

// The reason as the summary names it ("no activity matched"); "row written"
// for a row.
const char* outcome_text(Outcome outcome);

}  // namespace offerscan
