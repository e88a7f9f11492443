// The ten supported tools, in the order of every scan, and the default
// locations of their configuration files.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qv {

struct AppDefinition {
  std::string ID;
  std::string Name;
  std::string Category;
  std::string Description;
  bool SupportModel = false;
  std::vector<std::string> CLICommands;
  // Names starting with "." are home-folder configuration folders, skipped
  // by the program-folder search.
  std::vector<std::string> AppFolders;
  std::vector<std::string> RegistryKeywords;
  // The tool's default configuration file, from the home folder (the
  // platform gives the environment where a tool's location depends on it).
  std::function<std::filesystem::path(const Platform&, const std::filesystem::path& home)> ResolvePath;
};

// A new list on every call, in catalogue order.
std::vector<AppDefinition> definitions();

// The user's home folder, or an empty path when it cannot be determined
// (paths built from it then become relative; nothing is reported).
std::filesystem::path homeFolder(const Platform& platform);

// The value of an environment variable, or nullopt when it is unset or empty.
std::optional<std::string> envValue(const Platform& platform, const std::string& name);

// The first existing of LOCALAPPDATA\Claude\claude_desktop_config.json, the
// Store edition's copy under LOCALAPPDATA\Packages\Claude_*, and
// APPDATA\Claude\claude_desktop_config.json; when none exists, the first of
// them; with neither variable set, home\AppData\Roaming\Claude\....
std::filesystem::path resolveClaudeDesktopConfigPath(const Platform& platform, const std::filesystem::path& home);

// APPDATA\CherryStudio\Data\cherrystudio.sqlite, or the same under
// home\AppData\Roaming when APPDATA is not set.
std::filesystem::path resolveCherryStudioConfigPath(const Platform& platform, const std::filesystem::path& home);

// The "Claude-3p" folder beside the folder that holds Claude Desktop's
// configuration file (where its external-gateway settings live).
std::filesystem::path resolveClaudeThreePDir(const std::filesystem::path& configPath);

// True for the tools that have a process spec (they can be stopped and
// restarted): every tool except "claude_cli" and "opencode".
bool IsDesktopApp(const std::string& id);

}  // namespace qv
