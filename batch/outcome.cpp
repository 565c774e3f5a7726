#include "batch/outcome.h"

namespace offerscan {

const char* outcome_text(Outcome outcome) {
  switch (outcome) {
    case Outcome::kRowWritten:
      return "row written";
    case Outcome::kSubscriberQueryFailed:
      return "subscriber query failed";
    case Outcome::kActivitySearchFailed:
      return "activity search failed";
    case Outcome::kNoActivityMatched:
      return "no activity matched";
    case Outcome::kMeansListingFailed:
      return "means listing failed";
    case Outcome::kNoMeansMatched:
      return "no means matched";
    case Outcome::kMeansDetailFailed:
      return "means detail failed";
    case Outcome::kProfileQueryFailed:
      return "profile query failed";
  }
  return "";
}

}  // namespace offerscan
