// A tool's file as the undo and the record of the program's own values see
// it: one of the three text formats, parsed the way its writer reads it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "configurator/writers/owned_members.h"
#include "support/json.h"

namespace qv {

struct OwnedDocument {
  Json json;  // JSON, and YAML in the form of jsonFromYaml
  toml::table toml;
};

// A document the writer would read: a JSON object, a TOML table, a YAML
// mapping or (for a patch list, `listRoot`) a YAML list; a blank file reads
// as an empty one. nullopt for anything else.
std::optional<OwnedDocument> parseOwnedDocument(OwnedFormat format, const std::string& bytes, bool listRoot);

// The document in its file's form (JSON: two-space indentation, <>&
// escaped, a final line feed).
std::string writeOwnedDocument(OwnedFormat format, const OwnedDocument& doc);

bool isEmptyDocument(OwnedFormat format, const OwnedDocument& doc);
bool sameDocument(OwnedFormat format, const OwnedDocument& a, const OwnedDocument& b);

// The top-level member names (for the files a writer replaces whole).
std::vector<std::string> topLevelMembers(OwnedFormat format, const OwnedDocument& doc);

// memberDigests for either form.
std::map<std::string, std::string> documentDigests(OwnedFormat format, const OwnedDocument& doc,
                                                   const std::vector<std::string>& paths);

// Whether the file's owned members make its document a list.
bool ownedListRoot(const OwnedFile& spec);

}  // namespace qv
