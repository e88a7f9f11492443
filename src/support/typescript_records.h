// TypeScript declarations of records, written from their JSON field tables,
// so that the page's types of the program's answers are the program's own:
//  * a member the encoder always writes is required ("key: T"); one with
//    Omit::Empty may be missing ("key?: T", and for an optional "key?: U",
//    since an absent optional is then left out rather than written as null);
//  * std::optional<U> is "U | null", a list "U[]", a string-keyed map
//    "Record<string, U>", a generic tree "unknown", any number "number";
//  * a nested record is referred to by the name it was added under.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "support/json.h"

namespace qv {

class TypeScriptRecords {
 public:
  // Declares the record `T` as the interface `name`. Every record nested in
  // it must be added as well, in any order.
  template <JsonRecord T>
  TypeScriptRecords& add(std::string name) {
    names_.insert_or_assign(std::type_index(typeid(T)), name);
    entries_.push_back({std::move(name), [](const TypeScriptRecords& self) { return self.members<T>(); }});
    return *this;
  }

  // One "export interface" per record, in the order added, each followed by
  // an empty line. Fails, naming the place, when a member's record type was
  // not added.
  std::expected<std::string, std::string> text() const {
    std::string out;
    for (const auto& entry : entries_) {
      auto body = entry.members(*this);
      if (!body) return std::unexpected(entry.name + "." + body.error());
      out += "export interface " + entry.name + " {\n" + *body + "}\n\n";
    }
    return out;
  }

 private:
  struct Entry {
    std::string name;
    std::function<std::expected<std::string, std::string>(const TypeScriptRecords&)> members;
  };

  static bool isIdentifier(const std::string& key) {
    if (key.empty() || (key[0] >= '0' && key[0] <= '9')) return false;
    for (char c : key) {
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
      if (!ok) return false;
    }
    return true;
  }

  template <class T>
  std::expected<std::string, std::string> members() const {
    std::string out;
    std::string error;
    std::apply(
        [&](const auto&... f) {
          (([&] {
             if (!error.empty()) return;
             using M = std::decay_t<decltype(std::declval<T>().*(f.member))>;
             std::expected<std::string, std::string> type;
             if constexpr (IsOptional<M>::value) {
               type = f.omit == Omit::Empty ? typeOf<typename M::value_type>() : typeOf<M>();
             } else {
               type = typeOf<M>();
             }
             if (!type) {
               error = std::string(f.key) + ": " + type.error();
               return;
             }
             std::string key = f.key;
             if (!isIdentifier(key)) {
               key.clear();
               appendJSONString(key, f.key, false);
             }
             out += "  " + key + (f.omit == Omit::Empty ? "?: " : ": ") + *type + ";\n";
           }()),
           ...);
        },
        T::jsonFields());
    if (!error.empty()) return std::unexpected(error);
    return out;
  }

  template <class M>
  std::expected<std::string, std::string> typeOf() const {
    if constexpr (std::is_same_v<M, std::string>) {
      return "string";
    } else if constexpr (std::is_same_v<M, bool>) {
      return "boolean";
    } else if constexpr (std::is_arithmetic_v<M>) {
      return "number";
    } else if constexpr (std::is_same_v<M, Json> || std::is_same_v<M, OrderedJson>) {
      return "unknown";
    } else if constexpr (IsOptional<M>::value) {
      auto inner = typeOf<typename M::value_type>();
      if (!inner) return inner;
      return *inner + " | null";
    } else if constexpr (IsVector<M>::value) {
      auto inner = typeOf<typename M::value_type>();
      if (!inner) return inner;
      return (inner->find('|') == std::string::npos ? *inner : "(" + *inner + ")") + "[]";
    } else if constexpr (IsStringMap<M>::value) {
      auto inner = typeOf<typename M::mapped_type>();
      if (!inner) return inner;
      return "Record<string, " + *inner + ">";
    } else if constexpr (JsonRecord<M>) {
      auto it = names_.find(std::type_index(typeid(M)));
      if (it == names_.end()) return std::unexpected(std::string("a record that was not added (") + typeid(M).name() + ")");
      return it->second;
    } else {
      static_assert(sizeof(M) == 0, "type has no JSON form");
    }
  }

  std::vector<Entry> entries_;
  std::map<std::type_index, std::string> names_;
};

}  // namespace qv
