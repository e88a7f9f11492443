// JSON for the whole program: one tree type for generic documents, one for
// records, and one encoder that writes the exact bytes that our files and our
// peers expect.
//
// Rules this file keeps in one place:
//  * Records are described once each, by a table of (JSON key, member, omit
//    rule); encoding and decoding both walk that table. Records encode in
//    declared order; string-keyed objects (generic documents, maps) encode in
//    ascending byte order.
//  * Decoding ignores unknown members, leaves missing ones as they are, and
//    matches member names without regard to ASCII letter case (an exact match
//    wins). A JSON null leaves the destination untouched.
//  * Encoding escapes '<' '>' '&' as \u003c \u003e \u0026 (unless asked not
//    to), U+2028/U+2029 always, invalid UTF-8 as \ufffd; numbers in the
//    shortest form that reads back to the same double, integral values below
//    1e21 without fraction or exponent; 64-bit integers exactly.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/result.h"

namespace qv {

// A generic document: objects keep their members sorted by key bytes.
using Json = nlohmann::json;
// A tree whose objects keep insertion order: what records encode into.
using OrderedJson = nlohmann::ordered_json;

struct EncodeOptions {
  // Spaces per nesting level; 0 writes everything on one line.
  int indent = 0;
  // Write '<', '>' and '&' as \u003c, \u003e and \u0026.
  bool escapeHTML = true;
};

// Encodes a tree. Object members are written in the tree's own order (sorted
// for Json, insertion order for OrderedJson). Never fails.
std::string encodeJSON(const Json& value, EncodeOptions options = {});
std::string encodeJSON(const OrderedJson& value, EncodeOptions options = {});

// Writes one JSON string literal (with quotes) for a UTF-8 text.
void appendJSONString(std::string& out, std::string_view text, bool escapeHTML = true);
// The same without the quotes: a piece of a literal. The pieces of a text
// cut between code points write what the whole text writes.
void appendJSONStringPiece(std::string& out, std::string_view text, bool escapeHTML = true);

// Formats a double the way the encoder does (shortest round-trip form).
std::string formatJSONNumber(double value);

// Documents nested deeper than this many arrays and objects are refused by
// every reader, so that no walk over a tree can exhaust a thread's stack.
inline constexpr int kMaxJSONDepth = 10000;

struct JSONReadOptions {
  // An escaped lone surrogate ("\ud800") is kept as its three generalised
  // UTF-8 bytes, which the encoder writes back as the same escape; otherwise
  // it reads as U+FFFD. For other programs' files, which Node reads happily.
  bool keepLoneSurrogates = false;
};

// Parses exactly one JSON value; anything but white space after it is an
// error. Bytes that are not UTF-8 inside strings read as U+FFFD; a number
// beyond the range of a double and nesting deeper than kMaxJSONDepth are
// errors. The error text is the reader's own message, ASCII only.
Result<Json> parseJSON(std::string_view text, JSONReadOptions options = {});

// Parses the first JSON value of the text and ignores whatever follows it.
Result<Json> parseFirstJSON(std::string_view text, JSONReadOptions options = {});

// Replaces the value of one member of a top-level object: called with the
// value as the encoder writes it; returns the value to write instead, in
// that form, or nullopt to keep it.
using JSONMemberRewrite = std::function<std::optional<std::string>(std::string_view encodedValue)>;

// The bytes encodeJSON(*parseJSON(text, options)) gives, written without
// building a tree; nullopt when parseJSON refuses the text. When the text is
// an object with a member `name` (the last one, when the name repeats),
// `rewrite` is asked about its value first.
std::optional<std::string> reencodeJSON(std::string_view text, JSONReadOptions options = {},
                                        std::string_view name = {}, const JSONMemberRewrite& rewrite = nullptr);

// One member of a top-level object, its value left as unparsed text.
struct JSONMember {
  std::string name;
  std::string_view value;
};

// Checks the whole text as one JSON object (syntax and depth; numbers are
// not converted) and lists its members in document order, each value as the
// exact text it has in the document.
Result<std::vector<JSONMember>> readJSONObjectMembers(std::string_view text);

// Deep copies that walk with an explicit stack instead of recursion; use them
// instead of the tree's own copy for trees that came from outside.
Json copyJSON(const Json& value);
OrderedJson toOrderedJSON(const Json& value);
OrderedJson copyJSON(const OrderedJson& value);

// Whether two trees hold the same document, compared without recursion
// (the tree's own operator== recurses once per level).
bool sameJSON(const Json& a, const Json& b);

// ---------------------------------------------------------------------------
// Records

enum class Omit {
  Never,  // always written
  Empty,  // left out when "", 0, false, empty list/map, absent optional, null
};

template <class T, class M>
struct Field {
  const char* key;
  M T::*member;
  Omit omit;
};

template <class T, class M>
constexpr Field<T, M> field(const char* key, M T::*member, Omit omit = Omit::Never) {
  return Field<T, M>{key, member, omit};
}

// A record type lists its members with
//   static constexpr auto jsonFields() { return std::tuple{field("k", &T::m), ...}; }
template <class T>
concept JsonRecord = requires { T::jsonFields(); };

template <class T>
struct IsVector : std::false_type {};
template <class U>
struct IsVector<std::vector<U>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class U>
struct IsOptional<std::optional<U>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class U>
struct IsStringMap<std::map<std::string, U>> : std::true_type {};

// ----- encoding

template <class T>
OrderedJson toJSON(const T& value);

template <class T>
bool isEmptyValue(const T& v) {
  if constexpr (std::is_same_v<T, std::string>) return v.empty();
  else if constexpr (std::is_same_v<T, bool>) return !v;
  else if constexpr (std::is_arithmetic_v<T>) return v == 0;
  else if constexpr (IsVector<T>::value || IsStringMap<T>::value) return v.empty();
  else if constexpr (IsOptional<T>::value) return !v.has_value();
  else if constexpr (std::is_same_v<T, Json> || std::is_same_v<T, OrderedJson>) return v.is_null();
  else return false;
}

template <class T>
OrderedJson toJSON(const T& value) {
  if constexpr (JsonRecord<T>) {
    OrderedJson obj = OrderedJson::object();
    std::apply(
        [&](const auto&... f) {
          (([&] {
             const auto& m = value.*(f.member);
             if (f.omit == Omit::Empty && isEmptyValue(m)) return;
             obj[f.key] = toJSON(m);
           }()),
           ...);
        },
        T::jsonFields());
    return obj;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return OrderedJson(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return OrderedJson(value);
  } else if constexpr (std::is_integral_v<T>) {
    return OrderedJson(static_cast<std::int64_t>(value));
  } else if constexpr (std::is_floating_point_v<T>) {
    return OrderedJson(static_cast<double>(value));
  } else if constexpr (IsOptional<T>::value) {
    if (!value) return OrderedJson(nullptr);
    return toJSON(*value);
  } else if constexpr (IsVector<T>::value) {
    OrderedJson arr = OrderedJson::array();
    for (const auto& e : value) arr.push_back(toJSON(e));
    return arr;
  } else if constexpr (IsStringMap<T>::value) {
    OrderedJson obj = OrderedJson::object();
    for (const auto& [k, v] : value) obj[k] = toJSON(v);
    return obj;
  } else if constexpr (std::is_same_v<T, OrderedJson>) {
    return copyJSON(value);
  } else if constexpr (std::is_same_v<T, Json>) {
    return toOrderedJSON(value);
  } else {
    static_assert(sizeof(T) == 0, "type has no JSON form");
  }
}

// Encodes any record, list, map or tree.
template <class T>
std::string encode(const T& value, EncodeOptions options = {}) {
  if constexpr (std::is_same_v<T, Json>) return encodeJSON(value, options);
  else return encodeJSON(toJSON(value), options);
}

// ----- decoding

namespace detail {
const char* jsonTypeName(const Json& j);
bool equalFoldASCII(std::string_view a, std::string_view b);
std::string decodeError(const Json& j, const std::string& where, const char* type);
// A member name as error texts quote it: short and valid UTF-8.
std::string nameExcerpt(const std::string& name);
}  // namespace detail

// Fills `out` from `j`. `where` names the place for error texts.
template <class T>
Status fromJSON(const Json& j, T& out, const std::string& where = "value") {
  if (j.is_null()) return {};
  if constexpr (JsonRecord<T>) {
    if (!j.is_object()) return std::unexpected(detail::decodeError(j, where, "object"));
    Status result;
    std::apply(
        [&](const auto&... f) {
          (([&] {
             if (!result) return;
             const Json* found = nullptr;
             auto it = j.find(f.key);
             if (it != j.end()) {
               found = &*it;
             } else {
               for (auto m = j.begin(); m != j.end(); ++m) {
                 if (detail::equalFoldASCII(m.key(), f.key)) {
                   found = &*m;
                   break;
                 }
               }
             }
             if (found) result = fromJSON(*found, out.*(f.member), where + "." + f.key);
           }()),
           ...);
        },
        T::jsonFields());
    return result;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!j.is_string()) return std::unexpected(detail::decodeError(j, where, "string"));
    out = j.get<std::string>();
    return {};
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!j.is_boolean()) return std::unexpected(detail::decodeError(j, where, "bool"));
    out = j.get<bool>();
    return {};
  } else if constexpr (std::is_integral_v<T>) {
    if (j.is_number_integer() || j.is_number_unsigned()) {
      if (j.is_number_unsigned() && j.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        return std::unexpected(detail::decodeError(j, where, "int64"));
      out = static_cast<T>(j.get<std::int64_t>());
      return {};
    }
    return std::unexpected(detail::decodeError(j, where, "int64"));
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!j.is_number()) return std::unexpected(detail::decodeError(j, where, "float64"));
    out = j.get<double>();
    return {};
  } else if constexpr (IsOptional<T>::value) {
    typename T::value_type v{};
    if (out) v = *out;
    auto r = fromJSON(j, v, where);
    if (!r) return r;
    out = std::move(v);
    return {};
  } else if constexpr (IsVector<T>::value) {
    if (!j.is_array()) return std::unexpected(detail::decodeError(j, where, "array"));
    T list;
    list.reserve(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) {
      typename T::value_type e{};
      auto r = fromJSON(j[i], e, where + "[" + std::to_string(i) + "]");
      if (!r) return r;
      list.push_back(std::move(e));
    }
    out = std::move(list);
    return {};
  } else if constexpr (IsStringMap<T>::value) {
    if (!j.is_object()) return std::unexpected(detail::decodeError(j, where, "object"));
    for (auto it = j.begin(); it != j.end(); ++it) {
      typename T::mapped_type e{};
      auto r = fromJSON(it.value(), e, where + "." + detail::nameExcerpt(it.key()));
      if (!r) return r;
      out[it.key()] = std::move(e);
    }
    return {};
  } else if constexpr (std::is_same_v<T, Json>) {
    out = copyJSON(j);
    return {};
  } else {
    static_assert(sizeof(T) == 0, "type has no JSON form");
  }
}

// Parses text and fills `out`; the error is the reader's or decoder's text.
template <class T>
Status decode(std::string_view text, T& out) {
  auto j = parseJSON(text);
  if (!j) return std::unexpected(j.error());
  // A raw tree destination keeps a literal null as null.
  if constexpr (std::is_same_v<T, Json>) {
    out = std::move(*j);
    return {};
  } else {
    return fromJSON(*j, out);
  }
}

}  // namespace qv
