// Version texts as the remote document writes them ("1.2.0", "v1.2",
// "1.3.0-beta"): read leniently, compared number by number.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace qv {

// The numbers of a version text: lower-cased, one leading "v" dropped, white
// space trimmed, cut at the first "-" or "+", split at ".". A piece that is
// not a decimal integer (empty, letters, out of range) counts as 0; an empty
// text gives the single number 0.
std::vector<std::int64_t> parseVersionParts(std::string_view version);

// -1 when a is older than b, 1 when newer, 0 when equal; missing trailing
// numbers count as 0, so "1.0" equals "1.0.0".
int compareSemver(std::string_view a, std::string_view b);

}  // namespace qv
