#include "configurator/formats/yaml_tree.h"

#include <algorithm>
#include <array>

#include <yaml-cpp/yaml.h>

#include "support/utf8.h"

namespace qv {

namespace {

// Guards against alias cycles and alias "bombs" that would expand a small
// file into an unbounded tree.
constexpr int kMaxDepth = 512;
constexpr std::size_t kMaxNodes = 1'000'000;

// A plain "<<" key (or one tagged as a merge) asks for a merge; a quoted one
// is an ordinary key.
bool isMergeKey(const YAML::Node& key) {
  return key.Scalar() == "<<" && (key.Tag() == "?" || key.Tag() == "tag:yaml.org,2002:merge");
}

struct Converter {
  std::size_t nodes = 0;

  Result<YamlNode> convert(const YAML::Node& n, int depth) {
    if (depth > kMaxDepth || ++nodes > kMaxNodes) return fail("YAML document nests or expands too far");
    switch (n.Type()) {
      case YAML::NodeType::Scalar: {
        const std::string& tag = n.Tag();
        bool quotedOrString = tag == "!" || tag == "tag:yaml.org,2002:str";
        // YAML text is Unicode: bytes that are not UTF-8 read as U+FFFD, as
        // they will be written.
        return YamlNode{quotedOrString ? YamlNode::Kind::Text : YamlNode::Kind::Plain, toValidUTF8(n.Scalar()), {}, {}};
      }
      case YAML::NodeType::Sequence: {
        auto seq = YamlNode::sequence();
        for (const auto& e : n) {
          auto item = convert(e, depth + 1);
          if (!item) return item;
          seq.items.push_back(std::move(*item));
        }
        return seq;
      }
      case YAML::NodeType::Map: {
        auto map = YamlNode::mapping();
        std::vector<YamlNode> merges;
        for (const auto& kv : n) {
          if (!kv.first.IsScalar()) return fail("YAML mapping key is not a scalar");
          auto value = convert(kv.second, depth + 1);
          if (!value) return value;
          if (isMergeKey(kv.first) && (value->isMapping() || value->isSequence())) {
            merges.push_back(std::move(*value));
            continue;
          }
          map.members[toValidUTF8(kv.first.Scalar())] = std::move(*value);
        }
        // A merge key ("<<: *base") is expanded: the merged mappings'
        // members join this one unless it sets them itself, earlier merged
        // mappings winning over later ones. Written back, the mapping then
        // means to every reader what it meant with the merge.
        for (auto& merged : merges) {
          std::vector<YamlNode*> sources;
          if (merged.isMapping()) sources.push_back(&merged);
          for (auto& item : merged.items) {
            if (item.isMapping()) sources.push_back(&item);
          }
          for (YamlNode* source : sources) {
            for (auto& [key, value] : source->members) map.members.try_emplace(key, std::move(value));
          }
        }
        return map;
      }
      default:
        return YamlNode::null();
    }
  }
};

// U+FFFD counts as unprintable: it stands for bytes that were not UTF-8 and
// is always written as the escape "\uFFFD", the same way on every write.
bool isPrintable(char32_t cp) {
  if (cp < 0x20 || cp == 0xFFFD) return false;
  if (cp >= 0x7F && cp <= 0x9F) return false;
  return cp != 0x2028 && cp != 0x2029 && cp != 0xFEFF && cp != 0xFFFE && cp != 0xFFFF;
}

bool allPrintable(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto cp = nextCodePoint(s, i);
    if (!cp || !isPrintable(*cp)) return false;
  }
  return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Whether the characters can stand as a plain scalar in block context and
// read back as the same characters. `strict` refuses every indicator in
// front, even those that YAML 1.2 allows before a non-blank ("-x", "?x",
// ":x"), which older readers may not.
bool plainSyntaxAllowed(std::string_view s, bool strict) {
  if (s.empty() || !allPrintable(s)) return false;
  if (s.find('\t') != std::string_view::npos) return false;
  if (isBlank(s.front()) || isBlank(s.back())) return false;
  if (s.starts_with("---") || s.starts_with("...")) return false;
  constexpr std::string_view kIndicators = "-?:,[]{}#&*!|>'\"%@`";
  if (kIndicators.find(s.front()) != std::string_view::npos) {
    // "-", "?" and ":" may start a plain scalar when a non-blank follows.
    bool softIndicator = s.front() == '-' || s.front() == '?' || s.front() == ':';
    if (strict || !softIndicator || s.size() < 2 || isBlank(s[1])) return false;
  }
  if (s.back() == ':') return false;
  if (s.find(": ") != std::string_view::npos || s.find(" #") != std::string_view::npos) return false;
  return true;
}

// Whether a reader of either YAML version would take the unquoted text for
// something other than a string. Anything that starts like a number is
// treated as one.
bool readsAsNonString(std::string_view s) {
  static constexpr std::array<std::string_view, 33> kWords = {
      "~",    "null", "Null", "NULL", "true", "True", "TRUE", "false", "False", "FALSE", "y",
      "Y",    "yes",  "Yes",  "YES",  "n",    "N",    "no",   "No",    "NO",    "on",    "On",
      "ON",   "off",  "Off",  "OFF",  ".inf", ".Inf", ".INF", ".nan",  ".NaN",  ".NAN",  "<<"};
  if (std::find(kWords.begin(), kWords.end(), s) != kWords.end() || s == "=") return true;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (digit(s.front())) return true;
  if (s.front() == '+' || s.front() == '-' || s.front() == '.') {
    if (s.size() > 1 && (digit(s[1]) || s[1] == '.')) return true;
    std::string_view rest = s.substr(1);
    if (rest == ".inf" || rest == ".Inf" || rest == ".INF") return true;
  }
  return false;
}

void appendDoubleQuoted(std::string& out, std::string_view s) {
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t cp = nextCodePoint(s, i).value_or(0xFFFD);
    switch (cp) {
      case 0: out += "\\0"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\v': out += "\\v"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case 0x1B: out += "\\e"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      // U+0085 (next line) takes the general "\u0085", not YAML's "\N":
      // yaml-cpp reads "\N" back as the lone byte 0x85, which is not UTF-8,
      // so the character would come back as U+FFFD.
      case 0x2028: out += "\\L"; break;
      case 0x2029: out += "\\P"; break;
      default:
        if (cp == 0xFFFD || !isPrintable(cp)) appendUnicodeEscape(out, cp);
        else appendUTF8(out, cp);
    }
  }
  out += '"';
}

void appendQuoted(std::string& out, std::string_view s) {
  if (!allPrintable(s)) {
    appendDoubleQuoted(out, s);
    return;
  }
  out += '\'';
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
}

void appendText(std::string& out, std::string_view raw) {
  // Bytes that are not UTF-8 cannot be written as they are; they become
  // U+FFFD first, so the text is quoted the way it will read back.
  const std::string s = toValidUTF8(raw);
  if (plainSyntaxAllowed(s, true) && !readsAsNonString(s)) out += s;
  else appendQuoted(out, s);
}

void appendScalar(std::string& out, const YamlNode& n) {
  switch (n.kind) {
    case YamlNode::Kind::Text:
      appendText(out, n.scalar);
      break;
    case YamlNode::Kind::Plain: {
      // Written as it came, so the reader types it as before; characters
      // that cannot stand unquoted can only belong to a string.
      const std::string s = toValidUTF8(n.scalar);
      // A null word comes here only with a tag of the user's, which is not
      // written: read back, it is a null, so it is written as one now.
      if (s == "~" || s == "null" || s == "Null" || s == "NULL") out += "null";
      else if (plainSyntaxAllowed(s, false)) out += s;
      else appendQuoted(out, s);
      break;
    }
    case YamlNode::Kind::Sequence:
      out += "[]";
      break;
    case YamlNode::Kind::Mapping:
      out += "{}";
      break;
    case YamlNode::Kind::Null:
      out += "null";
      break;
  }
}

bool isBlockCollection(const YamlNode& n) {
  return (n.kind == YamlNode::Kind::Mapping && !n.members.empty()) ||
         (n.kind == YamlNode::Kind::Sequence && !n.items.empty());
}

void appendBlock(std::string& out, const YamlNode& n, std::size_t indent);

// Longest key written as an implicit key ("key: value"); YAML limits those
// to 1024 characters, so longer ones are written as explicit keys
// ("? key" and ": value" on lines of their own).
constexpr std::size_t kMaxImplicitKey = 1000;

void appendMapping(std::string& out, const YamlNode& n, std::size_t indent) {
  for (const auto& [key, value] : n.members) {
    std::string keyText;
    appendText(keyText, key);
    out.append(indent, ' ');
    if (keyText.size() > kMaxImplicitKey) {
      out += "? " + keyText + "\n";
      out.append(indent, ' ');
    } else {
      out += keyText;
    }
    out += ':';
    if (isBlockCollection(value)) {
      out += '\n';
      appendBlock(out, value, indent + 4);
    } else {
      out += ' ';
      appendScalar(out, value);
      out += '\n';
    }
  }
}

void appendSequence(std::string& out, const YamlNode& n, std::size_t indent) {
  for (const auto& item : n.items) {
    if (isBlockCollection(item)) {
      // The item's first line shares its line with the dash: "-   key: ...".
      std::string body;
      appendBlock(body, item, indent + 4);
      out.append(indent, ' ');
      out += "-   ";
      out.append(body, indent + 4);
    } else {
      out.append(indent, ' ');
      out += "- ";
      appendScalar(out, item);
      out += '\n';
    }
  }
}

void appendBlock(std::string& out, const YamlNode& n, std::size_t indent) {
  if (n.kind == YamlNode::Kind::Mapping) appendMapping(out, n, indent);
  else appendSequence(out, n, indent);
}

}  // namespace

Result<YamlNode> parseYAML(std::string_view text) {
  try {
    YAML::Node doc = YAML::Load(std::string(text));
    return Converter{}.convert(doc, 0);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

std::string writeYAML(const YamlNode& root) {
  std::string out;
  if (isBlockCollection(root)) {
    appendBlock(out, root, 0);
  } else {
    appendScalar(out, root);
    out += '\n';
  }
  return out;
}

}  // namespace qv
