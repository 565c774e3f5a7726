#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include <cstdlib>
#include <string_view>

#include "platform/os/startup.h"
#include "platform/os/win32_text.h"

namespace offerscan {

// argv is ignored: it holds the arguments in the ANSI code page.
std::vector<std::string> program_arguments(int /*argc*/, char** /*argv*/) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(to_utf8(wide[i]));
  LocalFree(wide);
  return arguments;
}

std::string user_language() {
  if (const char* chosen = std::getenv("OFFERSCAN_LANG")) {
    const std::string_view value(chosen);
    if (value == "zh" || value == "en") return std::string(value);
  }
  // The language of the user's menus and dialogs, not the regional format or
  // the ANSI code page: a Chinese user on an English system with Chinese
  // formats still reads English menus.
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE ? "zh" : "en";
}

}  // namespace offerscan
