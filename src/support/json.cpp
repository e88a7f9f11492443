#include "support/json.h"

#include "support/utf8.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace qv {

namespace {

const char kHex[] = "0123456789abcdef";

// Takes one 16-bit unit; higher bits would be dropped. Callers pass only ASCII, surrogates, U+2028
// and U+2029, which all fit.
void appendEscapedUnit(std::string& out, unsigned code) {
  out += "\\u";
  out += kHex[(code >> 12) & 0xF];
  out += kHex[(code >> 8) & 0xF];
  out += kHex[(code >> 4) & 0xF];
  out += kHex[code & 0xF];
}

// Writes one scalar or empty container.
template <class J>
void encodeLeaf(std::string& out, const J& v, const EncodeOptions& o) {
  switch (v.type()) {
    case nlohmann::json::value_t::boolean:
      out += v.template get<bool>() ? "true" : "false";
      return;
    case nlohmann::json::value_t::number_integer:
      // Integers stay out of the double path, which would round 9007199254740993 to
      // 9007199254740992.
      out += std::to_string(v.template get<std::int64_t>());
      return;
    case nlohmann::json::value_t::number_unsigned:
      out += std::to_string(v.template get<std::uint64_t>());
      return;
    case nlohmann::json::value_t::number_float:
      out += formatJSONNumber(v.template get<double>());
      return;
    case nlohmann::json::value_t::string:
      appendJSONString(out, v.template get_ref<const std::string&>(), o.escapeHTML);
      return;
    case nlohmann::json::value_t::array:
      out += "[]";
      return;
    case nlohmann::json::value_t::object:
      out += "{}";
      return;
    default:  // null, and kinds JSON text cannot hold
      out += "null";
      return;
  }
}

// Walks the tree with an explicit stack: a tree of any depth is written
// without growing the thread's stack.
template <class J>
void encodeValue(std::string& out, const J& root, const EncodeOptions& o) {
  struct Frame {
    const J* container;
    typename J::const_iterator next;
  };
  std::vector<Frame> stack;
  auto newline = [&](std::size_t depth) {
    if (o.indent <= 0) return;
    out += '\n';
    out.append(depth * static_cast<std::size_t>(o.indent), ' ');
  };
  const J* current = &root;
  // Each turn writes one leaf or opens one container; the inner loop then picks the next child,
  // closing finished containers on the way. {"a":[1,2]} goes: open, name a, open, 1, comma, 2,
  // close, close. `current` stays null once the stack is empty, which ends the walk.
  while (current != nullptr) {
    if ((current->is_array() || current->is_object()) && !current->empty()) {
      out += current->is_array() ? '[' : '{';
      stack.push_back({current, current->cbegin()});
    } else {
      encodeLeaf(out, *current, o);
    }
    current = nullptr;
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next != top.container->cend()) {
        if (top.next != top.container->cbegin()) out += ',';
        newline(stack.size());
        if (top.container->is_object()) {
          appendJSONString(out, top.next.key(), o.escapeHTML);
          out += o.indent > 0 ? ": " : ":";
        }
        current = &*top.next;
        ++top.next;
        break;
      }
      // Read before the pop, which destroys `top`. The closing bracket is then indented by the
      // smaller depth, level with the line that opened the container.
      const bool array = top.container->is_array();
      stack.pop_back();
      newline(stack.size());
      out += array ? ']' : '}';
    }
  }
}

// A copy of one scalar (or an empty container of the same kind).
template <class Dst, class Src>
Dst copyLeaf(const Src& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::boolean: return Dst(v.template get<bool>());
    case nlohmann::json::value_t::number_integer: return Dst(v.template get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: return Dst(v.template get<std::uint64_t>());
    case nlohmann::json::value_t::number_float: return Dst(v.template get<double>());
    case nlohmann::json::value_t::string: return Dst(v.template get_ref<const std::string&>());
    case nlohmann::json::value_t::array: return Dst::array();
    case nlohmann::json::value_t::object: return Dst::object();
    default: return Dst(nullptr);
  }
}

// Appends an empty member to an object whose names are known to be unique.
Json& appendMember(Json& object, const std::string& name) {
  auto& members = object.get_ref<Json::object_t&>();
  // The source is a sorted Json too, so names arrive in ascending order and the hint at the end
  // makes each insertion cheap.
  return members.emplace_hint(members.end(), name, Json())->second;
}
OrderedJson& appendMember(OrderedJson& object, const std::string& name) {
  // The ordered map is a vector of pairs; its names are unique in the source.
  auto& members = static_cast<std::vector<std::pair<const std::string, OrderedJson>>&>(
      object.get_ref<OrderedJson::object_t&>());
  // The map's own insertion searches the earlier names first, which would make the cost grow with
  // the square of the member count.
  members.emplace_back(name, OrderedJson());
  return members.back().second;
}

// Fills the copy depth first. Frames keep raw pointers into the growing result, and this order
// keeps them valid: a container gets its next child, which may move the earlier ones in memory,
// only after the previous child's subtree is finished and its frame popped.
template <class Dst, class Src>
Dst copyTree(const Src& root) {
  struct Frame {
    const Src* from;
    typename Src::const_iterator next;
    Dst* to;
  };
  Dst result = copyLeaf<Dst>(root);
  std::vector<Frame> stack;
  if (!root.empty() && (root.is_array() || root.is_object())) stack.push_back({&root, root.cbegin(), &result});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.from->cend()) {
      stack.pop_back();
      continue;
    }
    const Src& child = *top.next;
    Dst* slot = nullptr;
    if (top.from->is_object()) {
      slot = &appendMember(*top.to, top.next.key());
    } else {
      top.to->push_back(Dst());
      slot = &top.to->back();
    }
    ++top.next;
    *slot = copyLeaf<Dst>(child);
    if (!child.empty() && (child.is_array() || child.is_object())) stack.push_back({&child, child.cbegin(), slot});
  }
  return result;
}

}  // namespace

Json copyJSON(const Json& value) { return copyTree<Json>(value); }
OrderedJson toOrderedJSON(const Json& value) { return copyTree<OrderedJson>(value); }
OrderedJson copyJSON(const OrderedJson& value) { return copyTree<OrderedJson>(value); }


void appendJSONString(std::string& out, std::string_view s, bool escapeHTML) {
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  appendJSONStringPiece(out, s, escapeHTML);
  out += '"';
}

void appendJSONStringPiece(std::string& out, std::string_view s, bool escapeHTML) {
  // Bytes that go out as they are collect in a run, appended at once.
  std::size_t run = 0;
  std::size_t i = 0;
  auto flush = [&](std::size_t upTo) { out.append(s.data() + run, upTo - run); };
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      const char* escape = nullptr;
      switch (c) {
        case '"': escape = "\\\""; break;
        case '\\': escape = "\\\\"; break;
        case '\n': escape = "\\n"; break;
        case '\r': escape = "\\r"; break;
        case '\t': escape = "\\t"; break;
        case '\b': escape = "\\b"; break;
        case '\f': escape = "\\f"; break;
        default:
          if (c >= 0x20 && !(escapeHTML && (c == '<' || c == '>' || c == '&'))) {
            ++i;
            continue;
          }
      }
      flush(i);
      if (escape) out += escape;
      else appendEscapedUnit(out, c);
      run = ++i;
      continue;
    }
    // A lone surrogate kept from an escape (ED A0..BF 80..BF) goes back out
    // as the same escape.
    if (c == 0xED && i + 2 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xE0) == 0xA0 &&
        (static_cast<unsigned char>(s[i + 2]) & 0xC0) == 0x80) {
      flush(i);
      appendEscapedUnit(out, 0xD000 | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
      run = i += 3;
      continue;
    }
    const std::size_t begin = i;
    const auto code = nextCodePoint(s, i);
    if (code && *code != 0x2028 && *code != 0x2029) continue;
    flush(begin);
    if (!code) out += "\\ufffd";
    else appendEscapedUnit(out, *code);
    run = i;
  }
  flush(i);
}

std::string formatJSONNumber(double value) {
  if (!std::isfinite(value)) return "null";  // JSON has no form for these
  char buf[64];
  const double a = std::fabs(value);
  // Zero needs its own test, because it is below 1e-6 and would otherwise get an exponent. Without
  // a precision, to_chars gives the shortest digits that read back equal: 1.0 becomes 1, while
  // 1e21 falls to the scientific form below.
  if (a == 0 || (a >= 1e-6 && a < 1e21)) {
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return std::string(buf, r.ptr);
  }
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string s(buf, r.ptr);
  // Exponents are written without leading zeros: 1e-07 becomes 1e-7.
  auto e = s.find('e');
  if (e != std::string::npos && e + 2 < s.size()) {
    std::size_t digits = e + 2;
    while (digits + 1 < s.size() && s[digits] == '0') s.erase(digits, 1);
  }
  return s;
}

std::string encodeJSON(const Json& value, EncodeOptions options) {
  std::string out;
  encodeValue(out, value, options);
  return out;
}

std::string encodeJSON(const OrderedJson& value, EncodeOptions options) {
  std::string out;
  encodeValue(out, value, options);
  return out;
}

namespace detail {

const char* jsonTypeName(const Json& j) {
  switch (j.type()) {
    case Json::value_t::string: return "string";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "number";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    default: return "null";
  }
}

// Only A to Z fold, whatever the locale; the bytes of non-ASCII letters must match exactly.
bool equalFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string nameExcerpt(const std::string& name) { return excerptUTF8(name, 64); }

std::string decodeError(const Json& j, const std::string& where, const char* type) {
  std::string got = jsonTypeName(j);
  // A number is quoted with its value: 1.5 read into an integer gives "cannot unmarshal number 1.5
  // into value.port of type int64".
  if (j.is_number()) got = "number " + encodeJSON(j);
  return "cannot unmarshal " + got + " into " + where + " of type " + type;
}

}  // namespace detail

bool sameJSON(const Json& a, const Json& b) {
  // Numbers stored in different types may be equal, as 1 and 1.0 both encode as 1. Elsewhere the
  // type decides: a non-finite double is written as null, yet must not equal a real null.
  if (a.type() != b.type() && !(a.is_number() && b.is_number())) return false;
  return encodeJSON(a) == encodeJSON(b);
}

}  // namespace qv
