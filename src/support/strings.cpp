/*
 * Trims, lowercases, compares, splits, joins and checks text, keeping no state between calls.
 * White-space trimming, simple lowering and the UTF-8 check walk the text with nextCodePoint,
 * which moves the index even on malformed bytes, so their loops still advance or stop. The other
 * helpers work on bytes, which keeps multi-byte characters whole as long as the separators and
 * character sets given are ASCII.
 */
#include "support/strings.h"

#include "support/utf8.h"

namespace qv {

namespace {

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

char32_t lowerCodePoint(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
  // U+00D7 is the multiplication sign; adding 0x20 would turn it into the division sign.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  if (c >= 0x100 && c <= 0x17F) {
    // The exceptions come before the parity rule, which would send 0x130 to 0x131 and 0x178 to
    // 0x179.
    if (c == 0x130) return 0x69;
    if (c == 0x178) return 0xFF;
    // In these two runs capitals are odd, so 0x139 becomes 0x13A; in the rest of the block they
    // are even, so 0x100 becomes 0x101.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c % 2 == 0) ? c + 1 : c;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 0x25;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 0x3F;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF)) && c % 2 == 0) return c + 1;
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 0x20;
  return c;
}

}  // namespace

std::string trimSpace(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t next = start;
    auto cp = nextCodePoint(s, next);
    if (!cp || !isSpace(*cp)) break;
    start = next;
  }
  std::size_t end = s.size();
  while (end > start) {
    // Step back to the start of the last code point.
    std::size_t b = end - 1;
    while (b > start && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80 && end - b < 4) --b;
    std::size_t next = b;
    auto cp = nextCodePoint(s, next);
    // A decode that stops short of end means stray continuation bytes follow, as in a space then
    // 0x80; they are kept and trimming stops.
    if (!cp || next != end || !isSpace(*cp)) break;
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

std::string toLowerSimple(std::string_view s) {
  // Plain ASCII (model names, for one) has only A-Z to lower.
  bool ascii = true;
  for (char c : s) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return toLowerASCII(s);
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    // The result may change length: U+0130 takes two bytes, its small letter one. On a bad byte
    // the index moves by one, so copying s[start] loses nothing.
    if (auto c = nextCodePoint(s, i)) appendUTF8(out, lowerCodePoint(*c));
    else out += s[start];
  }
  return out;
}

std::string toLowerASCII(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

namespace {
char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerASCII(a[i]) != lowerASCII(b[i])) return false;
  }
  return true;
}

bool containsFold(std::string_view haystack, std::string_view needle) {
  return toLowerASCII(haystack).find(toLowerASCII(needle)) != std::string::npos;
}

std::vector<std::string> splitString(std::string_view s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    auto pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      // The tail is added even when empty, so an empty text gives one empty piece and "a," split
      // at the comma gives "a" and "".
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
  // An empty pattern is found at every position, even at the end, so the loop would never finish.
  if (from.empty()) return s;
  std::size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    // Skips the inserted text, so replacing "a" with "aa" does not match its own output.
    pos += to.size();
  }
  return s;
}

bool isValidUTF8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (!nextCodePoint(s, i)) return false;
  }
  return true;
}

// The explicit length keeps the NUL in the set; built from the literal alone, the view would stop
// before it.
bool breaksHeaderLine(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

}  // namespace qv
