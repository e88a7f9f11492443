#include "configurator/member_restore.h"

#include <algorithm>
#include <optional>

#include "configurator/formats/toml_writer.h"
#include "platform/sha256.h"
#include "support/strings.h"

namespace qv {

namespace {

// Marks a YAML plain scalar inside the JSON form; a control character that
// YAML keys written by people do not hold.
constexpr const char* kPlainScalar = "\x01plain";

// Empty parts are kept: "a/" gives a and an empty part, and an empty text gives one empty part.
std::vector<std::string> splitOn(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    auto at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// The text of a string, or of a YAML plain scalar.
std::optional<std::string> textOf(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object() && value.size() == 1) {
    auto it = value.find(kPlainScalar);
    if (it != value.end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

bool selects(const MemberTree& sel, const Json& element) {
  if (sel.field.empty()) {
    // "[=a|b]": the list's texts themselves.
    auto text = textOf(element);
    return text && std::find(sel.values.begin(), sel.values.end(), *text) != sel.values.end();
  }
  if (!element.is_object()) return false;
  auto it = element.find(sel.field);
  if (it == element.end()) return false;
  auto text = textOf(*it);
  return text && std::find(sel.values.begin(), sel.values.end(), *text) != sel.values.end();
}

bool hasSelectors(const MemberTree& node) {
  return std::any_of(node.children.begin(), node.children.end(), [](const auto& c) { return c.second.selector; });
}

bool isEmptyContainer(const Json& v) { return (v.is_object() || v.is_array()) && v.empty(); }

class JsonRestore {
 public:
  explicit JsonRestore(std::vector<std::string>& notes) : notes_(notes) {}

  // `cur` is the container for the node's children: an object for member
  // steps, a list for selector steps.
  void children(Json& cur, const Json* first, const MemberTree& node, const std::string& where) {
    for (const auto& [segment, child] : node.children) {
      if (child.selector) selected(cur, first, child, where);
      else member(cur, first, segment, child, where.empty() ? segment : where + "/" + segment);
    }
  }

 private:
  // An owned member is settled here by copy or erase; any other is a container to descend into.
  void member(Json& parent, const Json* firstParent, const std::string& key, const MemberTree& node,
              const std::string& where) {
    if (!parent.is_object()) return;
    const Json* first = nullptr;
    if (firstParent && firstParent->is_object()) {
      if (auto it = firstParent->find(key); it != firstParent->end()) first = &*it;
    }
    auto it = parent.find(key);
    if (node.owned) {
      if (first) parent[key] = copyJSON(*first);
      else if (it != parent.end()) parent.erase(it);
      return;
    }
    if (it == parent.end()) {
      // The container is gone: the first values have nowhere to go.
      if (first && !isEmptyContainer(*first)) keepCurrent(where);
      return;
    }
    Json& cur = *it;
    const bool wantsList = hasSelectors(node);
    // The container now has a kind the tree's steps cannot enter. It stays, and is noted unless it
    // already equals the first state.
    if (wantsList ? !cur.is_array() : !cur.is_object()) {
      if (!first || !sameJSON(*first, cur)) keepCurrent(where);
      return;
    }
    // Without a first value of the same kind, the owned members below are erased. If env was a
    // string and the writer made it {X}, removing X leaves it empty and the string comes back;
    // with a user's Y beside X the object stays.
    const bool sameKind = first && (wantsList ? first->is_array() : first->is_object());
    children(cur, sameKind ? first : nullptr, node, where);
    if (!sameKind && cur.empty()) {
      if (first) parent[key] = copyJSON(*first);
      else parent.erase(key);
    }
  }

  void selected(Json& list, const Json* firstList, const MemberTree& sel, const std::string& where) {
    const std::string label = (where.empty() ? "" : where + "/") + "[" + sel.field + "=" +
                              (sel.values.empty() ? "" : sel.values.front()) + "]";
    if (!list.is_array()) {
      keepCurrent(label);
      return;
    }
    if (firstList && !firstList->is_array()) firstList = nullptr;
    if (sel.owned) {
      // The rest of the list is as the writer left the first state's (which
      // keeps only entries that are objects): the first list comes back
      // whole, the entries the writer dropped at their places included.
      if (firstList) {
        Json others = Json::array(), firstOthers = Json::array();
        for (const auto& e : list) {
          if (!selects(sel, e)) others.push_back(copyJSON(e));
        }
        for (const auto& e : *firstList) {
          if (!selects(sel, e) && (e.is_object() || sel.field.empty())) firstOthers.push_back(copyJSON(e));
        }
        if (sameJSON(others, firstOthers)) {
          list = copyJSON(*firstList);
          return;
        }
      }
      // Our elements go; the first state's own elements of that kind come
      // back at their old places.
      Json kept = Json::array();
      for (auto& e : list) {
        if (!selects(sel, e)) kept.push_back(std::move(e));
      }
      if (firstList) {
        for (std::size_t i = 0; i < firstList->size(); ++i) {
          const Json& e = (*firstList)[i];
          if (selects(sel, e)) kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(std::min(i, kept.size())), copyJSON(e));
        }
      }
      list = std::move(kept);
      return;
    }
    // The n-th selected element now stands for the n-th one of the first
    // state; one without a counterpart was added by the writer.
    std::vector<const Json*> firsts;
    if (firstList) {
      for (const auto& e : *firstList) {
        if (selects(sel, e)) firsts.push_back(&e);
      }
    }
    std::vector<std::size_t> added;
    std::size_t n = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (!selects(sel, list[i])) continue;
      const Json* first = n < firsts.size() ? firsts[n] : nullptr;
      ++n;
      children(list[i], first, sel, label);
      if (!first && list[i].empty()) added.push_back(i);
    }
    for (auto i = added.rbegin(); i != added.rend(); ++i) list.erase(list.begin() + static_cast<std::ptrdiff_t>(*i));
  }

  void keepCurrent(const std::string& where) { notes_.push_back(where); }

  std::vector<std::string>& notes_;
};

// toml::node is an abstract base; the visit supplies the concrete type that insert_or_assign can
// copy.
void copyNode(toml::table& into, const std::string& key, const toml::node& value) {
  value.visit([&](const auto& concrete) { into.insert_or_assign(key, concrete); });
}

// The TOML counterpart of JsonRestore::member(). Each step is looked up as a table key, and a
// missing container is noted even if the first one was empty.
void restoreToml(toml::table& cur, const toml::table* first, const MemberTree& node, const std::string& where,
                 std::vector<std::string>& notes) {
  for (const auto& [key, child] : node.children) {
    const std::string path = where.empty() ? key : where + "/" + key;
    const toml::node* f = first ? first->get(key) : nullptr;
    toml::node* c = cur.get(key);
    if (child.owned) {
      if (f) copyNode(cur, key, *f);
      else cur.erase(key);
      continue;
    }
    if (!c) {
      if (f) notes.push_back(path);
      continue;
    }
    if (!c->is_table()) {
      notes.push_back(path);
      continue;
    }
    const toml::table* ft = f ? f->as_table() : nullptr;
    restoreToml(*c->as_table(), ft, child, path, notes);
    if (!ft && c->as_table()->empty()) {
      if (f) copyNode(cur, key, *f);
      else cur.erase(key);
    }
  }
}

// A selector step "[field=a|b]" as the tree's parser reads it.
std::optional<MemberTree> selectorOf(const std::string& segment) {
  // For [vendor=a|b], inner is vendor=a|b, eq is 6, and the values are a and b. Without an equals
  // sign the whole inner text is the field and the sole value is empty.
  if (segment.size() <= 2 || segment.front() != '[' || segment.back() != ']') return std::nullopt;
  MemberTree sel;
  const std::string inner = segment.substr(1, segment.size() - 2);
  const auto eq = inner.find('=');
  sel.selector = true;
  sel.field = inner.substr(0, eq);
  sel.values = splitOn(eq == std::string::npos ? "" : inner.substr(eq + 1), '|');
  return sel;
}

// The value at a member path, or nullopt.
std::optional<Json> jsonAt(const Json& doc, const std::string& path) {
  const Json* at = &doc;
  const auto segments = splitOn(path, '/');
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (auto sel = selectorOf(segments[i])) {
      if (!at->is_array()) return std::nullopt;
      if (i + 1 == segments.size()) {
        Json chosen = Json::array();
        for (const auto& e : *at) {
          if (selects(*sel, e)) chosen.push_back(copyJSON(e));
        }
        // No match counts as absent, not as an empty list, so it digests to kAbsentMember.
        if (chosen.empty()) return std::nullopt;
        return chosen;
      }
      auto found = std::find_if(at->begin(), at->end(), [&](const Json& e) { return selects(*sel, e); });
      if (found == at->end()) return std::nullopt;
      at = &*found;
      continue;
    }
    if (!at->is_object()) return std::nullopt;
    auto it = at->find(segments[i]);
    if (it == at->end()) return std::nullopt;
    at = &*it;
  }
  return copyJSON(*at);
}

}  // namespace

// A member present with a null value gets a digest of its own; only a path that leads nowhere
// gives kAbsentMember, which no hex digest can equal.
std::map<std::string, std::string> memberDigests(const Json& doc, const std::vector<std::string>& paths) {
  std::map<std::string, std::string> out;
  for (const auto& path : paths) {
    auto value = jsonAt(doc, path);
    out[path] = value ? sha256Hex(encodeJSON(*value)) : kAbsentMember;
  }
  return out;
}

std::map<std::string, std::string> memberDigests(const toml::table& doc, const std::vector<std::string>& paths) {
  std::map<std::string, std::string> out;
  for (const auto& path : paths) {
    const toml::node* at = nullptr;
    const toml::table* table = &doc;
    for (const auto& segment : splitOn(path, '/')) {
      at = table ? table->get(segment) : nullptr;
      if (at == nullptr) break;
      // A value that is not a table makes table null, so a deeper path ends as absent: for a/b
      // with a = 5, the lookup of b gives null.
      table = at->as_table();
    }
    if (at == nullptr) {
      out.insert_or_assign(path, std::string(kAbsentMember));
      continue;
    }
    // writeTOML is given a table, so the value is wrapped under a fixed key. That key is part of
    // the hashed text: changing it would make recorded digests stop matching.
    toml::table holder;
    copyNode(holder, "v", *at);
    out[path] = sha256Hex(writeTOML(holder));
  }
  return out;
}

// Paths with a common start share nodes: env/X and env/Y give one env node with two owned
// children.
MemberTree MemberTree::fromPaths(const std::vector<std::string>& paths) {
  MemberTree root;
  for (const auto& path : paths) {
    MemberTree* node = &root;
    for (const auto& segment : splitOn(path, '/')) {
      MemberTree& child = node->children[segment];
      if (auto sel = selectorOf(segment)) {
        child.selector = true;
        child.field = sel->field;
        child.values = sel->values;
      }
      node = &child;
    }
    node->owned = true;
  }
  return root;
}

bool MemberTree::rootIsList() const { return hasSelectors(*this); }

// Resets the node first, so deeper steps recorded under the key are dropped and the value is
// restored as one piece.
void MemberTree::ownWhole(const std::string& key) {
  MemberTree& child = children[key];
  child = MemberTree{};
  child.owned = true;
}

void restoreMembers(Json& current, const Json* first, const MemberTree& tree, std::vector<std::string>& notes) {
  JsonRestore(notes).children(current, first, tree, "");
}

void restoreMembers(toml::table& current, const toml::table* first, const MemberTree& tree,
                    std::vector<std::string>& notes) {
  restoreToml(current, first, tree, "", notes);
}

// A quoted 8080 becomes a string and a plain 8080 the marker object, so yamlFromJson can tell them
// apart.
Json jsonFromYaml(const YamlNode& node) {
  switch (node.kind) {
    case YamlNode::Kind::Null:
      return nullptr;
    case YamlNode::Kind::Text:
      return node.scalar;
    case YamlNode::Kind::Plain:
      return Json{{kPlainScalar, node.scalar}};
    case YamlNode::Kind::Sequence: {
      Json list = Json::array();
      for (const auto& item : node.items) list.push_back(jsonFromYaml(item));
      return list;
    }
    case YamlNode::Kind::Mapping: {
      Json map = Json::object();
      for (const auto& [key, value] : node.members) map[key] = jsonFromYaml(value);
      return map;
    }
  }
  return nullptr;
}

YamlNode yamlFromJson(const Json& value) {
  if (value.is_null()) return YamlNode::null();
  if (value.is_string()) return YamlNode::text(value.get<std::string>());
  if (value.is_array()) {
    YamlNode list = YamlNode::sequence();
    for (const auto& item : value) list.items.push_back(yamlFromJson(item));
    return list;
  }
  if (value.is_object()) {
    if (value.size() == 1 && value.begin().key() == kPlainScalar && value.begin()->is_string())
      return YamlNode{YamlNode::Kind::Plain, value.begin()->get<std::string>(), {}, {}};
    YamlNode map = YamlNode::mapping();
    for (const auto& [key, item] : value.items()) map[key] = yamlFromJson(item);
    return map;
  }
  // Numbers and booleans do not occur in trees made by jsonFromYaml.
  return YamlNode{YamlNode::Kind::Plain, value.dump(), {}, {}};
}

}  // namespace qv
