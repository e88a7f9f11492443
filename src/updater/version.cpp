/*
 * Turns version texts into lists of numbers and compares them position by position, so "1.10" is
 * newer than "1.9".
 */
#include "updater/version.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "support/strings.h"

namespace qv {

std::vector<std::int64_t> parseVersionParts(std::string_view version) {
  std::string text = toLowerASCII(version);
  // Only a "v" at the very start is a prefix; blanks before it hide it.
  if (text.starts_with('v')) text.erase(0, 1);
  text = trimSpace(text);
  // Without "-" or "+" the search gives npos, and substr keeps the whole text.
  text = text.substr(0, text.find_first_of("-+"));
  if (text.empty()) return {0};

  std::vector<std::int64_t> parts;
  for (const auto& piece : splitString(text, '.')) {
    std::string digits = trimSpace(piece);
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // from_chars can stop early: "3x" yields 3 with end before the "x", so the piece is reset to
    // 0.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) n = 0;
    parts.push_back(n);
  }
  return parts;
}

// Suffixes are cut before comparing, so "1.3.0-beta" equals "1.3.0".
int compareSemver(std::string_view a, std::string_view b) {
  auto pa = parseVersionParts(a);
  auto pb = parseVersionParts(b);
  std::size_t n = std::max(pa.size(), pb.size());
  for (std::size_t i = 0; i < n; ++i) {
    std::int64_t x = i < pa.size() ? pa[i] : 0;
    std::int64_t y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace qv
