#include "batch/outcome.h"

#include <iterator>

#include "batch/unwritten_book.h"
#include "platform/lang/message.h"

namespace offerscan {
namespace {

// Each outcome's text for the console and its key in the workbook of numbers
// without a row, in the order of the enumerators.
struct OutcomeTexts {
  Outcome outcome;
  const char* console;
  const char* workbook;
};

constexpr OutcomeTexts kTexts[] = {
    {Outcome::kRowWritten, tr_noop("row written"),
     tr_noop_ctx("unwritten workbook", "row written")},
    {Outcome::kSubscriberQueryFailed, tr_noop("subscriber query failed"),
     tr_noop_ctx("unwritten workbook", "subscriber query failed")},
    {Outcome::kActivitySearchFailed, tr_noop("activity search failed"),
     tr_noop_ctx("unwritten workbook", "activity search failed")},
    {Outcome::kNoActivityMatched, tr_noop("no activity matched"),
     tr_noop_ctx("unwritten workbook", "no activity matched")},
    {Outcome::kMeansListingFailed, tr_noop("means listing failed"),
     tr_noop_ctx("unwritten workbook", "means listing failed")},
    {Outcome::kNoMeansMatched, tr_noop("no means matched"),
     tr_noop_ctx("unwritten workbook", "no means matched")},
    {Outcome::kMeansDetailFailed, tr_noop("means detail failed"),
     tr_noop_ctx("unwritten workbook", "means detail failed")},
    {Outcome::kProfileQueryFailed, tr_noop("profile query failed"),
     tr_noop_ctx("unwritten workbook", "profile query failed")},
    {Outcome::kSessionExpiredNotPaused, tr_noop("session expired, not paused again"),
     tr_noop_ctx("unwritten workbook", "session expired, not paused again")},
    {Outcome::kSessionExpiredTwice, tr_noop("session expired twice"),
     tr_noop_ctx("unwritten workbook", "session expired twice")},
};

constexpr bool in_enum_order() {
  for (std::size_t i = 0; i < std::size(kTexts); ++i) {
    if (static_cast<std::size_t>(kTexts[i].outcome) != i) return false;
  }
  return std::size(kTexts) == kOutcomeCount;
}
static_assert(in_enum_order(), "one row per Outcome, in the enumerators' order");

}  // namespace

const char* outcome_text(Outcome outcome) {
  return kTexts[static_cast<std::size_t>(outcome)].console;
}

std::string outcome_reason_zh(Outcome outcome) {
  return unwritten_text(kTexts[static_cast<std::size_t>(outcome)].workbook);
}

}  // namespace offerscan
