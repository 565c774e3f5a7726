#include "platform/lang/message.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "platform/lang/catalogue.h"

namespace offerscan {

std::string_view translate_into(std::string_view language, std::string_view english) {
  if (language != "zh") return english;
  const std::span<const CatalogueEntry> entries = chinese_catalogue();
  // The search relies on the table being sorted by bytes, the order string_view compares in. It
  // yields the first key not less than the text, perhaps only a neighbour, hence the test for
  // equality below.
  const auto found = std::lower_bound(
      entries.begin(), entries.end(), english,
      [](const CatalogueEntry& entry, std::string_view key) { return entry.english < key; });
  if (found == entries.end() || found->english != english) return english;
  return found->translated;
}

std::string_view translate_into(std::string_view language, std::string_view context,
                                std::string_view english) {
  const std::string key = std::string(context).append(1, '\x04').append(english);
  // A miss gives the key back; no translation holds the \x04 that tells it.
  const std::string_view found = translate_into(language, key);
  return found == key ? english : found;
}

namespace {

// Chosen once, at start, before any other thread runs; read only afterwards.
// Until then the texts stay in English, the key of the catalogue.
std::string_view chosen_language = "en";

// Set while a message is formed in Chinese as well (in_both_languages).
thread_local bool chinese_here = false;

}  // namespace

TwoLanguages in_both_languages(const std::function<std::string()>& form) {
  TwoLanguages texts;
  texts.user = form();
  // The thread's language comes back on every way out.
  struct Restore {
    bool was;
    ~Restore() { chinese_here = was; }
  } const restore{std::exchange(chinese_here, true)};
  texts.chinese = form();
  return texts;
}

void set_language(std::string_view language) {
  chosen_language = language == "zh" ? "zh" : "en";
}

std::string_view current_language() {
  return chinese_here ? "zh" : chosen_language;
}

std::string_view translate(std::string_view english) {
  return translate_into(current_language(), english);
}

std::string fill_placeholders(std::string_view pattern, const std::vector<std::string>& args) {
  std::string out;
  out.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const std::size_t close = pattern[i] == '{' ? pattern.find('}', i + 1) : i;
    // One or two digits between the braces.
    if (close != std::string_view::npos && close > i + 1 && close - i <= 3) {
      const char* const digits_end = pattern.data() + close;
      std::size_t index = 0;
      const auto [end, error] = std::from_chars(pattern.data() + i + 1, digits_end, index);
      if (error == std::errc() && end == digits_end && index < args.size()) {
        out += args[index];
        i = close;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

}  // namespace offerscan
