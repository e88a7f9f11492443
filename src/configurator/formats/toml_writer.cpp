#include "configurator/formats/toml_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>
#include <utility>
#include <vector>

#include "support/utf8.h"

namespace qv {

Result<toml::table> parseTOML(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& e) {
    return fail(std::string(e.description()));
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

namespace {

using Entry = std::pair<std::string_view, const toml::node*>;

bool literalAllowed(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto cp = nextCodePoint(s, i);
    if (!cp || *cp == '\'' || *cp < 0x20 || *cp == 0x7F) return false;
  }
  return true;
}

void appendBasicString(std::string& out, std::string_view s) {
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t cp = nextCodePoint(s, i).value_or(0xFFFD);
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (cp < 0x20 || cp == 0x7F || cp == 0xFFFD) appendUnicodeEscape(out, cp);
        else appendUTF8(out, cp);
    }
  }
  out += '"';
}

void appendString(std::string& out, std::string_view s) {
  if (literalAllowed(s)) {
    out += '\'';
    out += s;
    out += '\'';
  } else {
    appendBasicString(out, s);
  }
}

bool isBareKey(std::string_view k) {
  return !k.empty() && std::all_of(k.begin(), k.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

void appendKey(std::string& out, std::string_view k) {
  if (isBareKey(k)) out += k;
  else appendString(out, k);
}

void appendFloat(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "nan";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  out += text;
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

template <class T>
void appendPrinted(std::string& out, const T& value) {
  std::ostringstream s;
  s << value;
  out += s.str();
}

bool isArrayOfTables(const toml::node& n) {
  const auto* a = n.as_array();
  return a && !a->empty() && std::all_of(a->begin(), a->end(), [](const toml::node& e) { return e.is_table(); });
}

std::vector<Entry> sortedEntries(const toml::table& t) {
  std::vector<Entry> entries;
  for (auto&& [k, v] : t) entries.emplace_back(k.str(), &v);
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
  return entries;
}

// Inline values are written inside at most this many brackets and braces;
// deeper tables go on as dotted keys within the enclosing braces. The
// reader refuses values nested deeper than 256, while the dotted keys it
// accepts build tables of any depth, which braces alone would not carry.
constexpr int kMaxInlineNesting = 128;

void appendInlineValue(std::string& out, const toml::node& n, int nesting);

// The members of an inline table, after `prefix` (its dotted path within
// the braces being written, empty at their start).
void appendInlineMembers(std::string& out, const toml::table& t, const std::string& prefix, int nesting,
                         bool& first) {
  for (const auto& [k, v] : sortedEntries(t)) {
    std::string key = prefix;
    appendKey(key, k);
    const auto* sub = v->as_table();
    if (sub && !sub->empty() && nesting >= kMaxInlineNesting) {
      appendInlineMembers(out, *sub, key + ".", nesting, first);
      continue;
    }
    if (!first) out += ", ";
    first = false;
    out += key;
    out += " = ";
    appendInlineValue(out, *v, nesting);
  }
}

void appendInlineTable(std::string& out, const toml::table& t, int nesting) {
  if (t.empty()) {
    out += "{}";
    return;
  }
  out += "{ ";
  bool first = true;
  appendInlineMembers(out, t, "", nesting + 1, first);
  out += " }";
}

// `nesting`: the brackets and braces already open around the value.
void appendInlineValue(std::string& out, const toml::node& n, int nesting) {
  switch (n.type()) {
    case toml::node_type::string: appendString(out, n.as_string()->get()); break;
    case toml::node_type::integer: out += std::to_string(n.as_integer()->get()); break;
    case toml::node_type::floating_point: appendFloat(out, n.as_floating_point()->get()); break;
    case toml::node_type::boolean: out += n.as_boolean()->get() ? "true" : "false"; break;
    case toml::node_type::date: appendPrinted(out, n.as_date()->get()); break;
    case toml::node_type::time: appendPrinted(out, n.as_time()->get()); break;
    case toml::node_type::date_time: appendPrinted(out, n.as_date_time()->get()); break;
    case toml::node_type::table: appendInlineTable(out, *n.as_table(), nesting); break;
    case toml::node_type::array: {
      out += '[';
      bool first = true;
      for (const auto& e : *n.as_array()) {
        if (!first) out += ", ";
        first = false;
        appendInlineValue(out, e, nesting + 1);
      }
      out += ']';
      break;
    }
    case toml::node_type::none: break;
  }
}

std::string headerPath(const std::vector<std::string_view>& path) {
  std::string h;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i) h += '.';
    appendKey(h, path[i]);
  }
  return h;
}

void appendTableBody(std::string& out, const toml::table& t, std::vector<std::string_view>& path);

void appendHeader(std::string& out, const std::vector<std::string_view>& path, bool arrayElement) {
  if (!out.empty()) out += '\n';
  out += arrayElement ? "[[" : "[";
  out += headerPath(path);
  out += arrayElement ? "]]\n" : "]\n";
}

void appendSection(std::string& out, const toml::table& t, std::vector<std::string_view>& path, bool arrayElement) {
  // A table that holds only sub-tables needs no header of its own: its
  // sub-tables' headers define it.
  bool hasPlain = std::any_of(t.begin(), t.end(), [](const auto& kv) {
    return !kv.second.is_table() && !isArrayOfTables(kv.second);
  });
  if (arrayElement || hasPlain || t.empty()) appendHeader(out, path, arrayElement);
  appendTableBody(out, t, path);
}

void appendTableBody(std::string& out, const toml::table& t, std::vector<std::string_view>& path) {
  auto entries = sortedEntries(t);
  for (const auto& [k, v] : entries) {
    if (v->is_table() || isArrayOfTables(*v)) continue;
    appendKey(out, k);
    out += " = ";
    appendInlineValue(out, *v, 0);
    out += '\n';
  }
  for (const auto& [k, v] : entries) {
    if (!v->is_table() && !isArrayOfTables(*v)) continue;
    path.push_back(k);
    if (const auto* sub = v->as_table()) {
      appendSection(out, *sub, path, false);
    } else {
      for (const auto& e : *v->as_array()) appendSection(out, *e.as_table(), path, true);
    }
    path.pop_back();
  }
}

}  // namespace

std::string writeTOML(const toml::table& root) {
  std::string out;
  std::vector<std::string_view> path;
  appendTableBody(out, root, path);
  return out;
}

}  // namespace qv
