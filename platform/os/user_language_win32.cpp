#include <windows.h>

#include <cstdlib>
#include <string_view>

#include "platform/os/user_language.h"

namespace offerscan {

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
