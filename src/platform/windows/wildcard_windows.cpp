#include <optional>
#include <string_view>

#include "platform/wildcard.h"
#include "support/utf8.h"

namespace qv {

namespace {

// The names and patterns are UTF-8; one "character" is one code point.
// A byte that is not valid UTF-8 stands for itself, above the code points.
std::u32string codePoints(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    auto cp = nextCodePoint(text, i);
    out.push_back(cp ? *cp : 0x110000 + static_cast<unsigned char>(text[at]));
  }
  return out;
}

// Whether `c` is in the bracket expression that starts at p[i] (just after
// "["); advances `i` past the closing "]". nullopt when the "]" is missing.
std::optional<bool> matchSet(const std::u32string& p, std::size_t& i, char32_t c) {
  bool negate = false;
  if (i < p.size() && (p[i] == U'!' || p[i] == U'^')) {
    negate = true;
    ++i;
  }
  bool hit = false;
  bool first = true;
  while (i < p.size() && (p[i] != U']' || first)) {
    first = false;
    char32_t low = p[i++];
    char32_t high = low;
    if (i + 1 < p.size() && p[i] == U'-' && p[i + 1] != U']') {
      high = p[i + 1];
      i += 2;
    }
    if (low <= c && c <= high) hit = true;
  }
  if (i >= p.size()) return std::nullopt;
  ++i;  // the "]"
  return hit != negate;
}

bool matchFrom(const std::u32string& p, std::size_t pi, const std::u32string& n, std::size_t ni, bool& malformed) {
  while (pi < p.size()) {
    if (p[pi] == U'*') {
      while (pi < p.size() && p[pi] == U'*') ++pi;
      if (pi == p.size()) return true;
      for (std::size_t k = ni; k <= n.size(); ++k) {
        if (matchFrom(p, pi, n, k, malformed)) return true;
        if (malformed) return false;
      }
      return false;
    }
    if (ni == n.size()) return false;
    if (p[pi] == U'?') {
      ++pi;
    } else if (p[pi] == U'[') {
      ++pi;
      auto in = matchSet(p, pi, n[ni]);
      if (!in) {
        malformed = true;
        return false;
      }
      if (!*in) return false;
    } else {
      if (p[pi] != n[ni]) return false;
      ++pi;
    }
    ++ni;
  }
  return ni == n.size();
}

}  // namespace

bool matchFileName(const std::string& pattern, const std::string& name) {
  bool malformed = false;
  return matchFrom(codePoints(pattern), 0, codePoints(name), 0, malformed) && !malformed;
}

}  // namespace qv
