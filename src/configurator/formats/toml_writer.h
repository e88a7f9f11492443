// TOML for the Codex configuration: read with toml++, written back in one
// fixed form. The file is regenerated from the tree, so comments, key order
// and quoting of the user's file are not kept; every value is.
#pragma once

#include <string>
#include <string_view>

#include <toml++/toml.h>

#include "support/result.h"

namespace qv {

// Parses a TOML document; the error is the reader's description.
Result<toml::table> parseTOML(std::string_view text);

// Writes a table tree as TOML. Within every table the plain keys come first
// and the sub-tables (and arrays of tables) after them, each group in
// ascending byte order of the key. Strings are single-quoted literals unless
// they hold a control character, a single quote or invalid UTF-8; then they
// are basic strings with escapes (an invalid byte becomes \uFFFD, since TOML
// cannot carry it). Floats always keep a fraction or exponent, so they read
// back as floats. Inline tables nest in braces, except inside 128 of them:
// deeper tables go on as dotted keys, which the reader accepts at any depth.
// Every line ends with a line feed.
std::string writeTOML(const toml::table& root);

}  // namespace qv
