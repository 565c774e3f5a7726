// The language of the user's own messages: "zh" or "en". OFFERSCAN_LANG=zh or
// en decides when set; otherwise on POSIX the first non-empty of LC_ALL,
// LC_MESSAGES and LANG (Chinese when it begins with "zh"), read from the
// environment alone so that a machine without Chinese locales installed
// still speaks Chinese to a Chinese user; on Windows the user's UI language.
// The entry point hands it to set_language() (platform/lang/message.h), which
// does not read the system itself.
#pragma once

#include <string>

namespace offerscan {

std::string user_language();

}  // namespace offerscan
