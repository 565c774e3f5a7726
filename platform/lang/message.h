// Messages of the tool's own in the user's language. The English text is the
// catalogue's key and the text shown in English; {0}, {1}, ... stand for the
// arguments in order. A text written elsewhere than the console (a workbook)
// is kept under a message context (gettext's msgctxt), so its wording may
// differ. The dialogue's fixed texts (prompts, banner, start and finish
// lines, header cells) never go through here.
#pragma once

#include <concepts>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace offerscan {

// The language tr() and translate() speak from now on: "zh" for Chinese,
// anything else for English (the default). Called once at start, before
// other threads, with user_language()'s answer
// (platform/os/startup.h).
void set_language(std::string_view language);

// The language translate() speaks on this thread now: "zh" or "en".
std::string_view current_language();

// The English text given, or its translation in the language set by
// set_language(). A text the catalogue lacks is shown in English.
std::string_view translate(std::string_view english);

// The same for a given language ("zh" or "en"), whatever the user's.
std::string_view translate_into(std::string_view language, std::string_view english);

// The same under a message context: the entry of `english` that the catalogue
// keeps for `context` (as gettext keys it, context and text joined by \x04).
// A text the catalogue lacks under that context is given in English.
std::string_view translate_into(std::string_view language, std::string_view context,
                                std::string_view english);

// Marks a text for the catalogue where it is kept to be translated later,
// such as a name that a message takes as an argument:
//   constexpr const char* kOperation = tr_noop("profile query");
//   tr("the answer of the {0} is not a JSON object", translate(kOperation))
constexpr const char* tr_noop(const char* english) {
  return english;
}

// The same for a text kept under a message context, which must be a literal
// where the text is marked (the catalogue tools read it there):
//   constexpr const char* kReason = tr_noop_ctx("unwritten workbook", "run stopped");
//   translate_into("zh", "unwritten workbook", kReason)
constexpr const char* tr_noop_ctx(const char* /*context*/, const char* english) {
  return english;
}

// Replaces {0}, {1}, ... in `pattern` by `args`; a placeholder without an
// argument stays as it is.
std::string fill_placeholders(std::string_view pattern, const std::vector<std::string>& args);

namespace message_detail {
inline std::string as_text(std::string_view text) {
  return std::string(text);
}
template <std::integral T>
std::string as_text(T number) {
  return std::to_string(number);
}
}  // namespace message_detail

// tr("cannot read {0}: {1}", path, reason)
template <class... Args>
std::string tr(std::string_view english, const Args&... args) {
  return fill_placeholders(translate(english), {message_detail::as_text(args)...});
}

// tr() and tr_noop() for the reason a phone list is refused, by its reader
// or by the list rules: marked apart so that the guide's table of errors is
// checked to hold each one with what to do (tests/guide_messages.py). A text
// that fills a refusal in (the part a damaged workbook names, the kind of
// file it is) stays tr().
template <class... Args>
std::string tr_refusal(std::string_view english, const Args&... args) {
  return tr(english, args...);
}
constexpr const char* tr_noop_refusal(const char* english) {
  return english;
}

// Calls `form` twice: once as the user's language has it, once in Chinese
// (translate() and tr() speak Chinese on this thread alone meanwhile).
//   throw ServiceAnswerError(in_both_languages([&] { return tr("...", translate(kName)); }));
TwoLanguages in_both_languages(const std::function<std::string()>& form);

}  // namespace offerscan
