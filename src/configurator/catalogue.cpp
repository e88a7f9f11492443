#include "configurator/catalogue.h"

#include "configurator/file_glob.h"
#include "files/file_io.h"
#include "support/utf8_path.h"
#include "support/json.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// The error_code overload does not throw on a file system error, so a path that cannot be examined
// counts as absent.
bool existsNoError(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

}  // namespace

std::function<fs::path(const Platform&, const fs::path&)> underHome(std::vector<std::string> parts) {
  return [parts = std::move(parts)](const Platform&, const fs::path& home) {
    fs::path p = home;
    for (const auto& part : parts) p /= part;
    return p;
  };
}

fs::path homeFolder(const Platform& platform) {
  auto home = platform.homeDir();
  return home ? *home : fs::path();
}

std::optional<std::string> envValue(const Platform& platform, const std::string& name) {
  auto v = platform.getEnv(name);
  // An empty value would otherwise turn the resolvers' results into paths relative to the working
  // directory, such as Claude/claude_desktop_config.json.
  if (!v || v->empty()) return std::nullopt;
  return v;
}

fs::path resolveClaudeDesktopConfigPath(const Platform& platform, const fs::path& home) {
  std::vector<fs::path> candidates;
  if (auto local = envValue(platform, "LOCALAPPDATA")) {
    // Added without an existence check, so whenever LOCALAPPDATA is set this is also the front
    // candidate that serves as the fallback.
    candidates.push_back(pathFromUTF8(*local) / "Claude" / "claude_desktop_config.json");
    // The Store edition keeps its configuration inside its package folder.
    for (const auto& package : globEntries(pathFromUTF8(*local) / "Packages", "Claude_*")) {
      auto p = package / "LocalCache" / "Roaming" / "Claude" / "claude_desktop_config.json";
      if (existsNoError(p)) {
        candidates.push_back(p);
        // One Store copy is enough: the first package folder that really holds the file, in the
        // order globEntries lists them.
        break;
      }
    }
  }
  if (auto roaming = envValue(platform, "APPDATA")) {
    candidates.push_back(pathFromUTF8(*roaming) / "Claude" / "claude_desktop_config.json");
  }
  // Existence is weighed before order: if just the APPDATA file exists, it wins over the
  // LOCALAPPDATA path listed ahead of it.
  for (const auto& c : candidates) {
    if (existsNoError(c)) return c;
  }
  if (!candidates.empty()) return candidates.front();
  // Reached when both variables are unset or empty, since each one that is set adds a candidate.
  return home / "AppData" / "Roaming" / "Claude" / "claude_desktop_config.json";
}

namespace {

// The data folder a user moved Cherry Studio to: "app.user_data_path" of
// ~/.cherrystudio/boot-config.json (a nested "app" object, or the dotted
// name itself); nullopt when the file or the member is not there.
std::optional<fs::path> cherryMovedUserData(const fs::path& home) {
  auto bytes = readFileBytes(home / ".cherrystudio" / "boot-config.json");
  if (!bytes) return std::nullopt;
  auto doc = parseJSON(*bytes);
  if (!doc || !doc->is_object()) return std::nullopt;
  const Json* value = nullptr;
  if (auto app = doc->find("app"); app != doc->end() && app->is_object()) {
    if (auto it = app->find("user_data_path"); it != app->end()) value = &*it;
  }
  if (value == nullptr) {
    if (auto it = doc->find("app.user_data_path"); it != doc->end()) value = &*it;
  }
  if (value == nullptr || !value->is_string() || value->get<std::string>().empty()) return std::nullopt;
  return pathFromUTF8(value->get<std::string>());
}

}  // namespace

fs::path resolveCherryStudioConfigPath(const Platform& platform, const fs::path& home) {
  if (auto moved = cherryMovedUserData(home)) return *moved / "Data" / "cherrystudio.sqlite";
  auto roaming = envValue(platform, "APPDATA");
  fs::path base = roaming ? pathFromUTF8(*roaming) : home / "AppData" / "Roaming";
  return base / "CherryStudio" / "Data" / "cherrystudio.sqlite";
}

// Works on the path text alone: Local/Claude/claude_desktop_config.json loses its file name and
// then Claude, giving Local/Claude-3p.
fs::path resolveClaudeThreePDir(const fs::path& configPath) {
  return configPath.parent_path().parent_path() / "Claude-3p";
}

fs::path claudeDesktopLibrary(const Platform& platform) {
  auto local = envValue(platform, "LOCALAPPDATA");
  fs::path base = local ? pathFromUTF8(*local) : homeFolder(platform) / "AppData" / "Local";
  return base / "Claude-3p" / "configLibrary";
}

std::vector<fs::path> claudeDesktopLibraries(const Platform& platform, const fs::path& configPath) {
  std::vector<fs::path> out{claudeDesktopLibrary(platform)};
  const fs::path older = resolveClaudeThreePDir(configPath) / "configLibrary";
  std::error_code ec;
  if (fs::is_directory(older, ec) && !fs::equivalent(older, out.front(), ec)) out.push_back(older);
  return out;
}

std::optional<fs::path> qoderInternationalSettings(const Platform& platform) {
  const fs::path folder = homeFolder(platform) / ".qoder";
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  return folder / "settings.json";
}

fs::path deepSeekHarnessHome(const Platform& platform) {
  if (auto dsh = envValue(platform, "DSH_HOME")) return pathFromUTF8(*dsh);
  return homeFolder(platform) / ".dsh";
}

}  // namespace qv
