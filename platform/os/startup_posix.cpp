#include "platform/os/startup.h"

#include <cstdlib>
#include <string_view>

namespace offerscan {
namespace {

std::string_view variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

}  // namespace

std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

// setlocale is never asked: it answers "C" for a Chinese locale that is not
// installed, and a user who set LANG=zh_CN.UTF-8 still reads Chinese.
// OFFERSCAN_LANG with any other value than zh or en is ignored, as an unknown
// locale would be.
std::string user_language() {
  const std::string_view forced = variable("OFFERSCAN_LANG");
  if (forced == "zh" || forced == "en") return std::string(forced);
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::string_view value = variable(name);
    if (value.empty()) continue;
    return value.starts_with("zh") ? "zh" : "en";
  }
  return "en";
}

}  // namespace offerscan
