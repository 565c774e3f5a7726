#include "platform/lang/message.h"

#include <algorithm>

#include "platform/lang/catalogue.h"
#include "platform/os/user_language.h"

namespace offerscan {

std::string_view translate_into(std::string_view language, std::string_view english) {
  if (language != "zh") return english;
  const std::span<const CatalogueEntry> entries = chinese_catalogue();
  const auto found = std::lower_bound(
      entries.begin(), entries.end(), english,
      [](const CatalogueEntry& entry, std::string_view key) { return entry.english < key; });
  if (found == entries.end() || found->english != english) return english;
  return found->translated;
}

std::string_view translate_into(std::string_view language, std::string_view context,
                                std::string_view english) {
  std::string key;
  key.reserve(context.size() + 1 + english.size());
  key.append(context).append(1, '\x04').append(english);
  // A miss gives the key back; no translation holds the \x04 that tells it.
  const std::string_view found = translate_into(language, key);
  return found == key ? english : found;
}

// The language is read once: the environment does not change during a run,
// and every line of the run should speak the same language.
std::string_view translate(std::string_view english) {
  static const std::string language = user_language();
  return translate_into(language, english);
}

std::string fill_placeholders(std::string_view pattern, const std::vector<std::string>& args) {
  std::string out;
  out.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{') {
      const std::size_t close = pattern.find('}', i + 1);
      if (close != std::string_view::npos && close > i + 1 && close - i <= 3) {
        std::size_t index = 0;
        bool digits = true;
        for (std::size_t j = i + 1; j < close; ++j) {
          if (pattern[j] < '0' || pattern[j] > '9') digits = false;
          index = index * 10 + static_cast<std::size_t>(pattern[j] - '0');
        }
        if (digits && index < args.size()) {
          out += args[index];
          i = close;
          continue;
        }
      }
    }
    out += pattern[i];
  }
  return out;
}

}  // namespace offerscan
