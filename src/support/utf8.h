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

// The text with every byte that is not part of a valid UTF-8 sequence
// replaced by U+FFFD; valid text comes back unchanged.
std::string toValidUTF8(std::string_view s);

// At most `maxBytes` bytes of the text as valid UTF-8, cut at a character
// boundary, followed by "…" when something was left out: how error texts
// quote outside content.
std::string excerptUTF8(std::string_view s, std::size_t maxBytes);

}  // namespace qv
