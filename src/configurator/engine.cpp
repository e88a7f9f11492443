#include "configurator/engine.h"

#include "configurator/data_folder.h"
#include "support/utf8_path.h"
#include "support/strings.h"

namespace qv {

namespace {
constexpr const char* kCustomPathsFile = "app_paths.json";
}

Engine::Engine(Platform& platform) : platform_(platform) {}

std::unique_ptr<Engine> NewEngine(Platform& platform) {
  auto engine = std::make_unique<Engine>(platform);
  (void)engine->loadCustomPaths();  // a missing or damaged file starts an empty table
  return engine;
}

Status Engine::loadCustomPaths() {
  auto table = readDataTable(platform_, kCustomPathsFile);
  if (!table) return fail(table.error());
  std::lock_guard lock(mu_);
  for (auto& [id, path] : *table) customPaths_[id] = std::move(path);
  return {};
}

Status Engine::SetCustomPath(const std::string& id, const std::string& path) {
  // The file is the table every process shares: the one entry is changed in
  // it under the data folder's lock, and this process takes the rest from it.
  auto stored = updateDataTable(platform_, kCustomPathsFile,
                                [&](std::map<std::string, std::string>& table) { table[id] = trimSpace(path); });
  std::lock_guard lock(mu_);
  if (!stored) {
    customPaths_[id] = trimSpace(path);  // used by this process even where it could not be stored
    return fail(stored.error());
  }
  customPaths_ = std::move(*stored);
  return {};
}

std::pair<std::filesystem::path, bool> Engine::resolveAppPath(const Tool& def) const {
  {
    std::lock_guard lock(mu_);
    auto it = customPaths_.find(def.ID);
    if (it != customPaths_.end() && !trimSpace(it->second).empty()) return {pathFromUTF8(it->second), true};
  }
  return {def.ResolvePath(platform_, homeFolder(platform_)), false};
}

std::string Engine::shortenHomePath(const std::string& path) const {
  const std::string home = pathToUTF8(homeFolder(platform_));
  if (home.empty() || !path.starts_with(home)) return path;
  // Only a whole folder name counts: with the home "/home/a", "/home/ab/x" is
  // somebody else's folder and must not be shown as "~b/x".
  const std::string rest = path.substr(home.size());
  if (!rest.empty() && rest.front() != '/' && rest.front() != '\\' && !home.ends_with('/') &&
      !home.ends_with('\\'))
    return path;
  return "~" + rest;
}

}  // namespace qv
