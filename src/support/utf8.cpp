/*
 * Decodes and encodes UTF-8, and builds cleaned or shortened copies of text on top of that.
 * nextCodePoint does the checking and moves the caller's index; the copying functions use the
 * distance it moved to take over the original bytes, and put in U+FFFD through appendUTF8 where it
 * yields nothing.
 */
#include "support/utf8.h"

#include <cstdio>

namespace qv {

// The index must be below s.size(), since the first byte is read without a bounds check.
std::optional<char32_t> nextCodePoint(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  auto cont = [&](std::size_t k) -> int {
    // -1 marks a missing or wrong byte; the branches test for it before they shift the value.
    if (i + k >= s.size()) return -1;
    const auto b = static_cast<unsigned char>(s[i + k]);
    return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
  };
  char32_t cp = 0;
  std::size_t len = 0;
  if (b0 < 0x80) {
    cp = b0;
    len = 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF && cont(1) >= 0) {
    cp = ((b0 & 0x1F) << 6) | cont(1);
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF && cont(1) >= 0 && cont(2) >= 0) {
    cp = ((b0 & 0x0F) << 12) | (cont(1) << 6) | cont(2);
    // Leaving len at 0 rejects the sequence: ED A0 80 gives the surrogate 0xD800 and so yields
    // nullopt.
    if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) len = 3;
  } else if (b0 >= 0xF0 && b0 <= 0xF4 && cont(1) >= 0 && cont(2) >= 0 && cont(3) >= 0) {
    cp = ((b0 & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
    if (cp >= 0x10000 && cp <= 0x10FFFF) len = 4;
  }
  if (len == 0) {
    ++i;
    return std::nullopt;
  }
  i += len;
  return cp;
}

void appendUTF8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void appendUnicodeEscape(std::string& out, char32_t cp) {
  char buf[16];
  if (cp <= 0xFFFF) std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(cp));
  else std::snprintf(buf, sizeof buf, "\\U%08X", static_cast<unsigned>(cp));
  out += buf;
}

std::string toValidUTF8(std::string_view s) {
  std::string out;
  // Only a first guess: a bad byte grows to three, the length of U+FFFD in UTF-8.
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t begin = i;
    if (nextCodePoint(s, i)) out.append(s.substr(begin, i - begin));
    else appendUTF8(out, 0xFFFD);
  }
  return out;
}

std::string excerptUTF8(std::string_view s, std::size_t maxBytes) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t begin = i;
    std::string piece;
    if (nextCodePoint(s, i)) piece = s.substr(begin, i - begin);
    else appendUTF8(piece, 0xFFFD);
    // The limit counts bytes after replacement and leaves out the closing mark, so a shortened
    // result can be longer than maxBytes.
    if (out.size() + piece.size() > maxBytes) return out + "…";
    out += piece;
  }
  return out;
}

}  // namespace qv
