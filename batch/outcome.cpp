#include "batch/outcome.h"

#include "batch/unwritten_text.h"
#include "platform/lang/message.h"

namespace offerscan {

const char* outcome_text(Outcome outcome) {
  switch (outcome) {
    case Outcome::kRowWritten:
      return tr_noop("row written");
    case Outcome::kSubscriberQueryFailed:
      return tr_noop("subscriber query failed");
    case Outcome::kActivitySearchFailed:
      return tr_noop("activity search failed");
    case Outcome::kNoActivityMatched:
      return tr_noop("no activity matched");
    case Outcome::kMeansListingFailed:
      return tr_noop("means listing failed");
    case Outcome::kNoMeansMatched:
      return tr_noop("no means matched");
    case Outcome::kMeansDetailFailed:
      return tr_noop("means detail failed");
    case Outcome::kProfileQueryFailed:
      return tr_noop("profile query failed");
    case Outcome::kSessionExpiredNotPaused:
      return tr_noop("session expired, not paused again");
    case Outcome::kSessionExpiredTwice:
      return tr_noop("session expired twice");
  }
  return "";
}

std::string outcome_reason_zh(Outcome outcome) {
  const char* english = "";
  switch (outcome) {
    case Outcome::kRowWritten:
      english = tr_noop_ctx("unwritten workbook", "row written");
      break;
    case Outcome::kSubscriberQueryFailed:
      english = tr_noop_ctx("unwritten workbook", "subscriber query failed");
      break;
    case Outcome::kActivitySearchFailed:
      english = tr_noop_ctx("unwritten workbook", "activity search failed");
      break;
    case Outcome::kNoActivityMatched:
      english = tr_noop_ctx("unwritten workbook", "no activity matched");
      break;
    case Outcome::kMeansListingFailed:
      english = tr_noop_ctx("unwritten workbook", "means listing failed");
      break;
    case Outcome::kNoMeansMatched:
      english = tr_noop_ctx("unwritten workbook", "no means matched");
      break;
    case Outcome::kMeansDetailFailed:
      english = tr_noop_ctx("unwritten workbook", "means detail failed");
      break;
    case Outcome::kProfileQueryFailed:
      english = tr_noop_ctx("unwritten workbook", "profile query failed");
      break;
    case Outcome::kSessionExpiredNotPaused:
      english = tr_noop_ctx("unwritten workbook", "session expired, not paused again");
      break;
    case Outcome::kSessionExpiredTwice:
      english = tr_noop_ctx("unwritten workbook", "session expired twice");
      break;
  }
  return unwritten_text(english);
}

}  // namespace offerscan
