// Messages of the tool's own (progress, summary, errors, hints, usage), in
// the user's language. The English text is the key of the catalogue and the
// text shown in English; {0}, {1}, ... stand for the arguments in order.
// A text written somewhere else than the console, such as into a workbook,
// is kept under a message context (gettext's msgctxt), so that its wording
// can differ from the console's for the same English. The texts of the
// dialogue's contract (prompts, banner, start and finish lines, header cells)
// never go through here.
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace offerscan {

// The language tr() and translate() speak from now on: "zh" for Chinese,
// anything else for English. The program's entry point calls it once, at
// start and before other threads, with the user's language
// (platform/os/user_language.h, which this layer does not read itself); a
// program that never calls it speaks English.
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
inline std::string as_text(const std::string& text) {
  return text;
}
inline std::string as_text(const char* text) {
  return text;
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

namespace message_detail {
// While one lives, translate() and tr() speak Chinese on this thread alone.
class ChineseOnThisThread {
 public:
  ChineseOnThisThread();
  ~ChineseOnThisThread();
  ChineseOnThisThread(const ChineseOnThisThread&) = delete;
  ChineseOnThisThread& operator=(const ChineseOnThisThread&) = delete;

 private:
  bool was_;
};
}  // namespace message_detail

// Calls `form` twice: once as the user's language has it, once in Chinese.
//   throw ServiceAnswerError(in_both_languages([&] { return tr("...", translate(kName)); }));
template <class Form>
TwoLanguages in_both_languages(const Form& form) {
  TwoLanguages texts;
  texts.user = form();
  const message_detail::ChineseOnThisThread chinese;
  texts.chinese = form();
  return texts;
}

}  // namespace offerscan
