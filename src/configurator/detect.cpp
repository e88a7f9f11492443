// Is a tool installed? Cheap checks first, stopping at the first hit; no
// failure is ever reported, it only makes one check miss.
#include <filesystem>

#include "configurator/catalogue.h"
#include "configurator/engine.h"
#include "configurator/file_glob.h"
#include "configurator/uninstall_registry.h"
#include "support/utf8_path.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// The error_code form turns a refused path into false, where the plain one would throw and end the
// whole detection.
bool existsNoError(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

bool isFolder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// Asks the search path first, then looks in fixed per-user install folders, which the search path
// of this process may not list.
bool commandInstalled(const Platform& platform, const fs::path& home, const std::string& name) {
  if (!platform.lookPath(name).empty()) return true;
  if (auto appdata = envValue(platform, "APPDATA")) {
    // One command can have several launchers here: for "codex" this tries codex.cmd, codex.exe,
    // codex.ps1 and the bare codex.
    for (const char* ext : {".cmd", ".exe", ".ps1", ""}) {
      if (existsNoError(pathFromUTF8(*appdata) / "npm" / (name + ext))) return true;
    }
  }
  const std::string exe = name + platform.exeSuffix();
  return existsNoError(home / ".local" / "bin" / exe) || existsNoError(home / ".opencode" / "bin" / exe) ||
         existsNoError(home / ".bun" / "bin" / exe);
}

// An unset variable skips its root, so where none of the three is set the answer is false.
bool programFolderExists(const Platform& platform, const std::vector<std::string>& folders) {
  const auto local = envValue(platform, "LOCALAPPDATA");
  const auto programFiles = envValue(platform, "ProgramFiles");
  const auto programFilesX86 = envValue(platform, "ProgramFiles(x86)");
  for (const auto& name : folders) {
    if (name.starts_with(".")) continue;  // a home-folder configuration folder, not a program
    if (local && isFolder(pathFromUTF8(*local) / "Programs" / name)) return true;
    if (programFiles && isFolder(pathFromUTF8(*programFiles) / name)) return true;
    if (programFilesX86 && isFolder(pathFromUTF8(*programFilesX86) / name)) return true;
  }
  return false;
}

bool anyMatch(const fs::path& dir, const std::string& pattern) { return !globEntries(dir, pattern).empty(); }

bool storePackageExists(const Platform& platform, const std::vector<std::string>& patterns) {
  if (patterns.empty()) return false;
  const auto local = envValue(platform, "LOCALAPPDATA");
  if (!local) return false;
  const fs::path packages = pathFromUTF8(*local) / "Packages";
  for (const auto& pattern : patterns) {
    if (anyMatch(packages, pattern)) return true;
  }
  return false;
}

bool editorTraceExists(const fs::path& home, const Tool& tool, const fs::path& configPath) {
  for (const auto& pattern : tool.editorExtensions) {
    if (anyMatch(home / ".vscode" / "extensions", pattern) || anyMatch(home / ".cursor" / "extensions", pattern))
      return true;
  }
  if (!tool.configFileShowsInstall) return false;
  std::error_code ec;
  auto size = fs::file_size(configPath, ec);
  return !ec && size > 0;
}

}  // namespace

bool Engine::isAppInstalled(const fs::path& configPath, bool isCustom, const Tool& def) const {
  if (isCustom && existsNoError(configPath)) return true;
  const fs::path home = homeFolder(platform_);
  for (const auto& name : def.CLICommands) {
    if (commandInstalled(platform_, home, name)) return true;
  }
  if (detectInstalledViaRegistry(platform_, def.RegistryKeywords)) return true;
  if (programFolderExists(platform_, def.AppFolders)) return true;
  if (storePackageExists(platform_, def.storePackages)) return true;
  return editorTraceExists(home, def, configPath);
}

}  // namespace qv
