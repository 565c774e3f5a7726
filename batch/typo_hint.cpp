#include "batch/typo_hint.h"

#include <algorithm>
#include <iterator>

#include "platform/lang/message.h"

namespace offerscan {
namespace {

bool reached_activity_pick(Outcome outcome) {
  static constexpr Outcome kReached[] = {
      Outcome::kRowWritten,     Outcome::kNoActivityMatched, Outcome::kMeansListingFailed,
      Outcome::kNoMeansMatched, Outcome::kMeansDetailFailed, Outcome::kProfileQueryFailed};
  return std::ranges::find(kReached, outcome) != std::end(kReached);
}

bool reached_means_pick(Outcome outcome) {
  return reached_activity_pick(outcome) && outcome != Outcome::kNoActivityMatched &&
         outcome != Outcome::kMeansListingFailed;
}

std::string names_text(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    if (!text.empty()) text += ", ";
    text += "\"" + name + "\"";
  }
  return text;
}

}  // namespace

std::string TypoHint::look(Pick& pick, bool reached, bool missed, const NumberResult& result,
                           const char* message, const std::string& typed) {
  if (pick.done || !reached) return "";
  ++pick.reached;
  // One match proves the typed name usable, so later misses no longer raise a hint.
  if (!missed) {
    pick.done = true;
    return "";
  }
  ++pick.missed;
  for (const std::string& name : result.offered) {
    // Names are kept once each, in the order first seen, and the cap keeps the message short.
    if (pick.offered.size() >= kOfferedNamesKept) break;
    if (std::find(pick.offered.begin(), pick.offered.end(), name) == pick.offered.end()) {
      pick.offered.push_back(name);
    }
  }
  // A match would have ended the watch, so every number counted up to here was a miss.
  if (pick.reached < kNumbersBeforeHint) return "";
  pick.done = true;
  return tr(message, pick.missed, typed,
            pick.offered.empty() ? tr("none") : names_text(pick.offered));
}

std::string TypoHint::see(const NumberResult& result) {
  std::string line = look(activity_pick_, reached_activity_pick(result.outcome),
                          result.outcome == Outcome::kNoActivityMatched, result,
                          tr_noop("The first {0} numbers matched no activity beginning with "
                                  "\"{1}\"; the service offered: {2}. Check the name typed "
                                  "(Ctrl+C ends the run)."),
                          activity_);
  // Returning early loses nothing for the means pick: this hint arises only when no activity
  // matched, and such a result does not reach the means choice.
  if (!line.empty()) return line;
  return look(means_pick_, reached_means_pick(result.outcome),
              result.outcome == Outcome::kNoMeansMatched, result,
              tr_noop("The first {0} numbers matched no means beginning with \"{1}\"; the "
                      "service offered: {2}. Check the name typed (Ctrl+C ends the run)."),
              means_);
}

}  // namespace offerscan
