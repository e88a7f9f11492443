// What a tool writer owns: the files it writes and, in each file, the
// members it sets. Each tool's record (src/tools/) holds its list; the
// first-state keeping, the undo and the diagnostic report read it there;
// the undo tests check it against what the writers really change.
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

// Where an owned file is, from the tool's resolved configuration path.
using LocateOwned = std::function<std::vector<std::filesystem::path>(const Platform&, const std::filesystem::path&)>;
// The configuration file itself.
LocateOwned theConfigFile();
// A file of this name beside the configuration file.
LocateOwned besideConfig(const char* name);

// The file of CodeBuddy and WorkBuddy (one writer for both).
OwnedFile buddyModelsFile();

// The file of a tool with this role, or nullptr.
const OwnedFile* findOwnedFile(const std::vector<OwnedFile>& files, const std::string& role);

struct LocatedFile {
  std::filesystem::path path;
  const OwnedFile* spec;
};

// The files of a tool for one configuration path, each once.
std::vector<LocatedFile> locateOwnedFiles(const std::vector<OwnedFile>& files, const Platform& platform,
                                          const std::filesystem::path& configPath);

}  // namespace qv
