// Small text helpers shared by every module.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Removes leading and trailing Unicode white space (the White_Space property:
// ASCII blanks, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000).
std::string trimSpace(std::string_view s);

// Removes every trailing occurrence of any character in `chars`.
std::string trimRight(std::string_view s, std::string_view chars);
// Removes every leading and trailing occurrence of any character in `chars`.
std::string trimChars(std::string_view s, std::string_view chars);

// Lower case by the simple one-to-one mapping, for the scripts that model
// names are written in (Latin, Greek, Cyrillic, fullwidth); bytes that are
// not valid UTF-8 stay as they are.
std::string toLowerSimple(std::string_view s);

// ASCII lower case; other bytes stay as they are.
std::string toLowerASCII(std::string_view s);
bool equalFold(std::string_view a, std::string_view b);
bool containsFold(std::string_view haystack, std::string_view needle);

std::vector<std::string> splitString(std::string_view s, char sep);
std::string joinStrings(const std::vector<std::string>& parts, std::string_view sep);
std::string replaceAll(std::string s, std::string_view from, std::string_view to);

// True when the text holds CR, LF or NUL: it cannot be an HTTP header value
// without starting another header.
bool breaksHeaderLine(std::string_view s);

// True when the text is valid UTF-8.
bool isValidUTF8(std::string_view s);

}  // namespace qv
