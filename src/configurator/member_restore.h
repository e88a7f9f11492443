// Puts the members a writer owns back to their first-state values inside a
// document that the user may have changed since: every owned member gets
// its first value (or goes, where the first state had none), everything
// else stays as it is now. Containers the writer created (absent, or of
// another kind, in the first state) go again once they are empty.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "configurator/formats/yaml_tree.h"
#include "support/json.h"

namespace qv {

// The owned member paths of one file as a tree of steps.
struct MemberTree {
  bool owned = false;  // the whole value at this step is the writer's
  bool selector = false;
  std::string field;                // selector: the member that identifies an element
  std::vector<std::string> values;  // selector: its accepted texts
  std::map<std::string, MemberTree> children;

  // Paths as in the owned-members table ("env/X", "models/[vendor=a|b]").
  static MemberTree fromPaths(const std::vector<std::string>& paths);
  // True when the document itself is a list (the first steps select elements).
  bool rootIsList() const;
  // Marks a top-level member as owned whole (for files a writer replaces).
  void ownWhole(const std::string& key);
};

// Restores `current` against `first` (nullptr: the file did not exist).
// Where the user changed a container of owned members so that their first
// values have no clear place, the current value stays and a note naming the
// member is added.
void restoreMembers(Json& current, const Json* first, const MemberTree& tree, std::vector<std::string>& notes);
void restoreMembers(toml::table& current, const toml::table* first, const MemberTree& tree,
                    std::vector<std::string>& notes);

// What a document holds at each of the member paths, each as the SHA-256
// of the value's canonical form (so a key is never kept in the clear), or
// kAbsentMember where the document has nothing there. A path through a
// selector looks into the first selected element; a path ending in one
// takes the list of every selected element. The undo compares these with
// the ones taken after the program's last write to tell its own values
// from the user's later edits.
inline constexpr const char* kAbsentMember = "-";
std::map<std::string, std::string> memberDigests(const Json& doc, const std::vector<std::string>& paths);
std::map<std::string, std::string> memberDigests(const toml::table& doc, const std::vector<std::string>& paths);

// YAML trees through the JSON restore: texts become strings, plain scalars
// a one-member marker object, so the round trip keeps every value's form.
Json jsonFromYaml(const YamlNode& node);
YamlNode yamlFromJson(const Json& value);

}  // namespace qv
