// What each tool writer owns: the files it writes and, in each file, the
// members it sets. The first-state keeping, the undo and the diagnostic
// report read this one table; the undo tests check it against what the
// writers really change.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qv {

enum class OwnedFormat { Json, Yaml, Toml, CherryDatabase };

struct OwnedFile {
  // Names the file in "originals.json", so a record finds its row again.
  const char* role;
  OwnedFormat format;
  // The file (or, for the Store-edition copies, the files) from the tool's
  // resolved configuration path. Only existing files are returned where the
  // writer writes only existing ones.
  std::function<std::vector<std::filesystem::path>(const Platform&, const std::filesystem::path& configPath)> locate;
  // The writer replaces the whole file: every top-level member the file had
  // before is the writer's as well.
  bool wholeFile = false;
  // The file holds a key, so its kept copy is 0600 whatever its mode.
  bool holdsKey = false;
  // Member paths, segments joined by "/". A segment "[field=a|b]" selects
  // the elements of a list whose text member `field` is one of the values;
  // as the last segment it owns those elements whole. "[=a|b]" selects the
  // list's texts "a" and "b" themselves. For the Cherry Studio
  // database the entries name the rows (table[column=value]).
  std::vector<std::string> members;
};

struct OwnedMembers {
  const char* appID;
  std::vector<OwnedFile> files;
  // The writer also hands the local gateway its configuration.
  bool gatewayConfig = false;
};

// The row of a tool id, or nullptr when the tool has no writer.
const OwnedMembers* findOwnedMembers(const std::string& appID);

// The file of a row with this role, or nullptr.
const OwnedFile* findOwnedFile(const OwnedMembers& row, const std::string& role);

// Every row, in the writer table's order.
const std::vector<OwnedMembers>& ownedMembersTable();

struct LocatedFile {
  std::filesystem::path path;
  const OwnedFile* spec;
};

// The files of a row for one configuration path, each once.
std::vector<LocatedFile> locateOwnedFiles(const OwnedMembers& row, const Platform& platform,
                                          const std::filesystem::path& configPath);

}  // namespace qv
