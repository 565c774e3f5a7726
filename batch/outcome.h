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

// Counted from the last enumerator, so a new one goes before it or moves this.
inline constexpr int kOutcomeCount = static_cast<int>(Outcome::kProfileQueryFailed) + 1;

// The reason as the summary names it ("no activity matched"); "row written"
// for a row.
const char* outcome_text(Outcome outcome);

}  // namespace offerscan
