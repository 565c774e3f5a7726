// What the entry point takes from the system before the run: its arguments
// and the user's language.
#pragma once

#include <string>
#include <vector>

namespace offerscan {

// The program's command-line arguments after its own name, as UTF-8 text. On
// Windows they are taken from the UTF-16 command line, so a path in any
// script (a list dropped onto the program from a folder of Chinese names)
// arrives whole, whatever the system's ANSI code page; main's argv would have
// lost what that code page cannot spell.
std::vector<std::string> program_arguments(int argc, char** argv);

// The language of the user's own messages: "zh" or "en". OFFERSCAN_LANG=zh or
// en decides when set; otherwise on POSIX the first non-empty of LC_ALL,
// LC_MESSAGES and LANG (Chinese when it begins with "zh"), read from the
// environment alone so that a machine without Chinese locales installed
// still speaks Chinese to a Chinese user; on Windows the user's UI language.
// The entry point hands it to set_language() (platform/lang/message.h), which
// does not read the system itself.
std::string user_language();

}  // namespace offerscan
