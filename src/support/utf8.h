// Walking UTF-8 text one code point at a time: trimming, JSON escapes, and the
// TOML and YAML writers, which choose a quoting style from what a text holds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Decodes the code point that starts at s[i] and advances i past it. An
// invalid or truncated sequence (overlong forms and surrogates included)
// yields nullopt and advances i by one byte.
std::optional<char32_t> nextCodePoint(std::string_view s, std::size_t& i);

// Appends a code point as UTF-8.
void appendUTF8(std::string& out, char32_t cp);

// Appends "\uXXXX" (or "\UXXXXXXXX" above the basic plane), upper-case hex.
void appendUnicodeEscape(std::string& out, char32_t cp);

}  // namespace qv
