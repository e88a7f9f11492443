#include "support/strings.h"

namespace qv {

namespace {

// Decodes the code point at s[i]; returns its byte length (1 for an invalid
// byte, whose code is then 0xFFFD).
std::size_t decodeAt(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  auto cont = [&](std::size_t k) -> int {
    if (i + k >= s.size()) return -1;
    const auto b = static_cast<unsigned char>(s[i + k]);
    return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
  };
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  if (b0 >= 0xC2 && b0 <= 0xDF && cont(1) >= 0) {
    cp = ((b0 & 0x1F) << 6) | cont(1);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF && cont(1) >= 0 && cont(2) >= 0) {
    cp = ((b0 & 0x0F) << 12) | (cont(1) << 6) | cont(2);
    if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) return 3;
  } else if (b0 >= 0xF0 && b0 <= 0xF4 && cont(1) >= 0 && cont(2) >= 0 && cont(3) >= 0) {
    cp = ((b0 & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
    if (cp >= 0x10000 && cp <= 0x10FFFF) return 4;
  }
  cp = 0xFFFD;
  return 0;
}

bool isSpace(char32_t c) {
  switch (c) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

std::string trimSpace(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    char32_t cp;
    std::size_t n = decodeAt(s, start, cp);
    if (n == 0 || !isSpace(cp)) break;
    start += n;
  }
  std::size_t end = s.size();
  while (end > start) {
    // Step back to the start of the last code point.
    std::size_t b = end - 1;
    while (b > start && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80 && end - b < 4) --b;
    char32_t cp;
    std::size_t n = decodeAt(s, b, cp);
    if (n == 0 || b + n != end || !isSpace(cp)) break;
    end = b;
  }
  return std::string(s.substr(start, end - start));
}

std::string trimRight(std::string_view s, std::string_view chars) {
  std::size_t end = s.size();
  while (end > 0 && chars.find(s[end - 1]) != std::string_view::npos) --end;
  return std::string(s.substr(0, end));
}

std::string trimChars(std::string_view s, std::string_view chars) {
  std::size_t start = 0;
  while (start < s.size() && chars.find(s[start]) != std::string_view::npos) ++start;
  return trimRight(s.substr(start), chars);
}

std::string toLowerASCII(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool equalFold(std::string_view a, std::string_view b) { return toLowerASCII(a) == toLowerASCII(b); }

bool containsFold(std::string_view haystack, std::string_view needle) {
  return toLowerASCII(haystack).find(toLowerASCII(needle)) != std::string::npos;
}

std::vector<std::string> splitString(std::string_view s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    auto pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      out.emplace_back(s.substr(start));
      return out;
    }
    out.emplace_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

std::string joinStrings(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
  if (from.empty()) return s;
  std::size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
  return s;
}

bool isValidUTF8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    std::size_t n = decodeAt(s, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace qv
