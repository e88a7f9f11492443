// YAML for the DeepSeek Harness files: read with yaml-cpp into a small tree,
// written back in one fixed form. The file is regenerated from the tree, so
// comments, anchors, key order and quoting of the user's file are not kept;
// every value is.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace qv {

struct YamlNode {
  enum class Kind { Null, Text, Plain, Sequence, Mapping };

  // Text: a string, whatever it looks like. Plain: a scalar whose type the
  // reader works out from its characters (a number, a boolean, or a string
  // written without quotes in the user's file); it is written back exactly
  // as it came.
  Kind kind = Kind::Null;
  std::string scalar;
  std::vector<YamlNode> items;
  std::map<std::string, YamlNode> members;

  static YamlNode null() { return {}; }
  static YamlNode text(std::string s) { return {Kind::Text, std::move(s), {}, {}}; }
  static YamlNode integer(std::int64_t v) { return {Kind::Plain, std::to_string(v), {}, {}}; }
  static YamlNode sequence(std::vector<YamlNode> items = {}) { return {Kind::Sequence, {}, std::move(items), {}}; }
  static YamlNode mapping() { return {Kind::Mapping, {}, {}, {}}; }

  bool isMapping() const { return kind == Kind::Mapping; }
  bool isSequence() const { return kind == Kind::Sequence; }
  // True for a scalar whose string value is `s` (quoted or not).
  bool isText(std::string_view s) const { return (kind == Kind::Text || kind == Kind::Plain) && scalar == s; }
  bool has(const std::string& key) const { return members.contains(key); }
  // The member `key` of a mapping, created as null when absent.
  YamlNode& operator[](const std::string& key) { return members[key]; }

  friend bool operator==(const YamlNode&, const YamlNode&) = default;
};

// Parses the first document of a YAML text. Keys must be scalars (they are
// taken as texts; when a key repeats, its last value wins). Aliases are
// expanded. An empty document is Null. The error is the reader's message.
Result<YamlNode> parseYAML(std::string_view text);

// Writes a tree in block style with four spaces per level, the keys of every
// mapping in ascending byte order, "{}" and "[]" for empty collections.
// Texts are quoted where a plain scalar would read as something else (null,
// a boolean of either YAML version such as "off" or "yes", a number, a date)
// or would not parse (indicators such as "@" in front, ": ", " #", blanks at
// the ends); single quotes unless the text needs escapes, then double quotes.
// Every line ends with a line feed.
std::string writeYAML(const YamlNode& root);

}  // namespace qv
