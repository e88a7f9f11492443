#include "support/json.h"

#include "support/utf8.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <sstream>

namespace qv {

namespace {

const char kHex[] = "0123456789abcdef";

void appendEscapedUnit(std::string& out, unsigned code) {
  out += "\\u";
  out += kHex[(code >> 12) & 0xF];
  out += kHex[(code >> 8) & 0xF];
  out += kHex[(code >> 4) & 0xF];
  out += kHex[code & 0xF];
}

template <class J>
void encodeValue(std::string& out, const J& v, const EncodeOptions& o, int depth) {
  auto newline = [&](int d) {
    out += '\n';
    out.append(static_cast<std::size_t>(d * o.indent), ' ');
  };
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      out += "null";
      return;
    case nlohmann::json::value_t::boolean:
      out += v.template get<bool>() ? "true" : "false";
      return;
    case nlohmann::json::value_t::number_integer:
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
    case nlohmann::json::value_t::binary:
      out += "null";
      return;
    case nlohmann::json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        if (o.indent > 0) newline(depth + 1);
        encodeValue(out, e, o, depth + 1);
      }
      if (o.indent > 0) newline(depth);
      out += ']';
      return;
    }
    case nlohmann::json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        if (o.indent > 0) newline(depth + 1);
        appendJSONString(out, it.key(), o.escapeHTML);
        out += o.indent > 0 ? ": " : ":";
        encodeValue(out, it.value(), o, depth + 1);
      }
      if (o.indent > 0) newline(depth);
      out += '}';
      return;
    }
  }
}

std::string cleanReaderMessage(const std::string& what) {
  // nlohmann prefixes "[json.exception.parse_error.101] "; the rest is the
  // reader's own description.
  if (!what.empty() && what[0] == '[') {
    auto close = what.find("] ");
    if (close != std::string::npos) return what.substr(close + 2);
  }
  return what;
}

}  // namespace

void appendJSONString(std::string& out, std::string_view s, bool escapeHTML) {
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '<':
        case '>':
        case '&':
          if (escapeHTML) appendEscapedUnit(out, c);
          else out += static_cast<char>(c);
          break;
        default:
          if (c < 0x20) appendEscapedUnit(out, c);
          else out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    const std::size_t begin = i;
    const auto code = nextCodePoint(s, i);
    if (!code) out += "\\ufffd";
    else if (*code == 0x2028 || *code == 0x2029) appendEscapedUnit(out, *code);
    else out.append(s.substr(begin, i - begin));
  }
  out += '"';
}

std::string formatJSONNumber(double value) {
  if (!std::isfinite(value)) return "null";  // JSON has no form for these
  char buf[64];
  const double a = std::fabs(value);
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
  encodeValue(out, value, options, 0);
  return out;
}

std::string encodeJSON(const OrderedJson& value, EncodeOptions options) {
  std::string out;
  encodeValue(out, value, options, 0);
  return out;
}

std::expected<Json, std::string> parseJSON(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const std::exception& e) {
    return std::unexpected(cleanReaderMessage(e.what()));
  }
}

std::expected<Json, std::string> parseFirstJSON(std::string_view text) {
  // Read one value and stop: a SAX pass finds where the first value ends.
  struct Finder : nlohmann::json_sax<Json> {
    int depth = 0;
    bool done = false;
    bool value() {
      if (depth == 0) done = true;
      return depth != 0;
    }
    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override { ++depth; return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { --depth; return value(); }
    bool start_array(std::size_t) override { ++depth; return true; }
    bool end_array() override { --depth; return value(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
      error = cleanReaderMessage(ex.what());
      return false;
    }
    std::string error;
  };
  try {
    // A SAX pass stops where the first value ends; the prefix up to there is
    // then parsed into a tree.
    Finder finder;
    std::string buffer(text);
    std::istringstream in(buffer);
    Json::sax_parse(in, &finder, nlohmann::json::input_format_t::json, false);
    if (!finder.done) {
      if (!finder.error.empty()) return std::unexpected(finder.error);
      return std::unexpected(std::string("unexpected end of JSON input"));
    }
    std::streamoff consumed = in.tellg();
    if (consumed < 0) consumed = static_cast<std::streamoff>(buffer.size());
    return Json::parse(buffer.begin(), buffer.begin() + consumed);
  } catch (const std::exception& e) {
    return std::unexpected(cleanReaderMessage(e.what()));
  }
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

std::string decodeError(const Json& j, const std::string& where, const char* type) {
  std::string got = jsonTypeName(j);
  if (j.is_number()) got = "number " + encodeJSON(j);
  return "cannot unmarshal " + got + " into " + where + " of type " + type;
}

}  // namespace detail

}  // namespace qv
