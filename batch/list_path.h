// A look at the phone list's path as soon as it is typed, so that a mistyped
// path is said before the other questions are answered. Only what the path
// names and the file's first bytes are looked at; the list is read later.
#pragma once

#include <string>

namespace offerscan {

// Empty when `path` names a file whose first bytes are of a kind the list
// readers take; else one line naming the path and the reason (no such file,
// a folder, not a file, a file of another kind such as a PDF document).
std::string list_path_problem(const std::string& path);

}  // namespace offerscan
