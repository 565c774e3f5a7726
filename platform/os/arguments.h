// The program's command-line arguments as UTF-8 text. On Windows they are
// taken from the UTF-16 command line, so a path in any script (a list dropped
// onto the program from a folder of Chinese names) arrives whole, whatever
// the system's ANSI code page; main's argv would have lost what that code page
// cannot spell.
#pragma once

#include <string>
#include <vector>

namespace offerscan {

// The arguments after the program's own name.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace offerscan
