// A look at the phone list's path as soon as it is typed, so that a mistyped
// path is said before the other questions are answered. Only what the path
// names and the file's first bytes are looked at; the list is read later.
#pragma once

#include <string>
#include <system_error>

namespace offerscan {

// Empty when `path` names a file whose first bytes are of a kind the list
// readers take; else one line naming the path and the reason (no such file,
// a folder, not a file, a file of another kind such as a PDF document).
std::string list_path_problem(const std::string& path);

// The line for a lock file beside the result that cannot be created: the
// first file a run makes in the list's folder, so a folder that cannot be
// written (no permission, a read-only share or medium) is said as such, with
// what to do; any other failure names the lock file and the system's reason.
std::string lock_file_problem(const std::string& lock_path, const std::error_code& error);

}  // namespace offerscan
