#include "batch/countdown.h"

#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "batch/status_line.h"
#include "platform/lang/message.h"

namespace offerscan {
namespace {

// The line and the window's title of each pause, indexed by PauseReason. The
// title says the state first: a taskbar button shows only its beginning.
struct PauseTexts {
  const char* line;
  const char* title;
};

constexpr PauseTexts kPauseTexts[] = {
    {tr_noop("Session pause: {0} left"), tr_noop("offerscan paused: log in again, {0} left")},
    {tr_noop("Waiting for the service: {0} left"),
     tr_noop("offerscan paused: waiting for the service, {0} left")},
};
static_assert(std::size(kPauseTexts) == static_cast<std::size_t>(PauseReason::kOutage) + 1);

}  // namespace

Countdown::Countdown(Console& console, PauseReason reason, RunStats* stats)
    : console_(console), reason_(reason), stats_(stats) {}

Countdown::~Countdown() {
  clear();
  if (stats_ != nullptr) stats_->show_title();
}

void Countdown::show(std::chrono::milliseconds left) {
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(left);
  const std::string time_left = clock_text(seconds);
  const PauseTexts& texts = kPauseTexts[static_cast<std::size_t>(reason_)];
  console_.set_title(tr(texts.title, time_left));
  if (!console_.err_is_terminal()) return;
  std::vector<LinePart> parts{{tr(texts.line, time_left), kAlwaysKept}};
  if (stats_ != nullptr) {
    for (LinePart& part : stats_->pause_parts()) parts.push_back(std::move(part));
  }
  draw_status_line(console_, parts);
  shown_ = true;
  if (stats_ != nullptr) stats_->drew_status_line();
}

void Countdown::clear() {
  if (!shown_) return;
  shown_ = false;
  if (stats_ != nullptr) {
    stats_->clear_line();
  } else {
    console_.err() << kClearLine << std::flush;
  }
}

}  // namespace offerscan
