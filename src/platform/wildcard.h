// File-name wildcard matching, as the shell's globs match one name: "*" any
// run of characters, "?" one character, "[...]" one of a set or range ("[!...]"
// or "[^...]" none of it). On POSIX it is fnmatch; on Windows, where there is
// no fnmatch and "\" separates folders, "\" is an ordinary character.
// Matching is case-sensitive. A malformed pattern matches nothing.
#pragma once

#include <string>

namespace qv {

bool matchFileName(const std::string& pattern, const std::string& name);

}  // namespace qv
