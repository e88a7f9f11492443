// Putting texts into the PowerShell scripts safely: every value goes inside
// a single-quoted PowerShell string with its quotes doubled.
#pragma once

#include <string>
#include <vector>

namespace qv {

// A text for inside a single-quoted PowerShell string: "'" doubled.
std::string escapePSSingleQuoted(const std::string& text);

// "'a','b''c'": names single-quoted, inner quotes doubled, no blanks.
std::string quotePSNames(const std::vector<std::string>& names);

// The script with its one "%s" replaced by `value`.
std::string fillPSScript(const std::string& script, const std::string& value);

}  // namespace qv
