#include "configurator/first_state.h"

#include <mutex>

#include "configurator/data_folder.h"
#include "configurator/safe_files.h"
#include "configurator/writers/cherry_rows.h"
#include "configurator/writers/owned_members.h"
#include "platform/sha256.h"
#include "support/file_io.h"

namespace qv {

namespace {

namespace fs = std::filesystem;

// Paths are stored as UTF-8 text whatever the system's own path encoding
// (on Windows a path built from a std::string is not read as UTF-8).
std::string pathText(const fs::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path pathOfText(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

// Configure calls may overlap; the record is read, changed and written whole.
std::mutex recordMu;

Json loadRecord(const Platform& platform) {
  auto bytes = readFileBytes(originalsFile(platform));
  if (!bytes) return Json::object();
  auto parsed = parseJSON(*bytes);
  if (!parsed || !parsed->is_object()) return Json::object();
  return std::move(*parsed);
}

Status saveRecord(const Platform& platform, const Json& record) {
  (void)ensurePrivateFolder(dataFolder(platform));  // a failure shows in the write
  return atomicWriteBytes(originalsFile(platform), encodeJSON(record, {.indent = 2}) + "\n", false);
}

// Copies the file's current bytes to its ".original" (mode kept, or 0600
// for a file that holds a key). A copy left by an earlier run is older, so
// it stays and is the one recorded.
Result<Json> keepFile(const fs::path& path, const OwnedFile& spec) {
  const fs::path copy = originalCopyPath(path);
  std::error_code ec;
  const bool present = fs::exists(path, ec);
  if (!present && !fs::exists(copy, ec)) return Json{{"existed", false}};

  if (!fs::exists(copy, ec)) {
    if (spec.format == OwnedFormat::CherryDatabase) {
      if (auto kept = snapshotDatabase(path, copy, /*busyMs=*/5000); !kept) return fail(kept.error());
    } else {
      auto bytes = readFileBytes(path);
      if (!bytes) return fail(bytes.error());
      if (auto made = makeFolders(copy.parent_path()); !made) return fail(made.error());
      if (auto wrote = replaceFileDurably(copy, *bytes); !wrote) return fail(wrote.error());
    }
    if (!spec.holdsKey) {
      const auto mode = fs::status(path, ec).permissions();
      if (!ec) fs::permissions(copy, mode, ec);
    }
  }
  auto kept = readFileBytes(copy);
  if (!kept) return fail(kept.error());
  return Json{{"existed", true}, {"size", kept->size()}, {"sha256", sha256Hex(*kept)}};
}

}  // namespace

fs::path originalCopyPath(const fs::path& file) {
  fs::path p = file;
  p += ".original";
  return p;
}

fs::path originalsFile(const Platform& platform) { return dataFolder(platform) / "originals.json"; }

Status keepFirstState(const Platform& platform, const std::string& appID, const fs::path& configPath) {
  const OwnedMembers* row = findOwnedMembers(appID);
  if (row == nullptr) return {};
  std::lock_guard lock(recordMu);
  Json record = loadRecord(platform);
  Json& tool = record[appID];
  if (!tool.is_object()) tool = Json::object();
  if (!tool["files"].is_object()) tool["files"] = Json::object();
  Json& files = tool["files"];

  // A read-only file will not be written: refused before anything is kept
  // or recorded.
  const auto owned = locateOwnedFiles(*row, platform, configPath);
  for (const auto& [path, spec] : owned) {
    if (auto refused = refuseReadOnly(path); !refused) return refused;
  }
  for (const auto& [path, spec] : owned) {
    const std::string key = pathText(path);
    std::error_code ec;
    // A folder in the file's place is no state to keep; the writer reports it.
    if (files.contains(key) || fs::is_directory(path, ec)) continue;
    auto kept = keepFile(path, *spec);
    if (!kept) return fail("无法保存原始配置副本: " + kept.error());
    (*kept)["role"] = spec->role;
    files[key] = std::move(*kept);
  }
  tool["configured"] = true;
  if (auto saved = saveRecord(platform, record); !saved) return fail("无法保存原始配置副本: " + saved.error());
  return {};
}

std::optional<KeptTool> keptState(const Platform& platform, const std::string& appID) {
  std::lock_guard lock(recordMu);
  const Json record = loadRecord(platform);
  auto tool = record.find(appID);
  if (tool == record.end() || !tool->is_object()) return std::nullopt;
  KeptTool out;
  out.configured = tool->value("configured", false);
  if (auto files = tool->find("files"); files != tool->end() && files->is_object()) {
    for (const auto& [path, entry] : files->items()) {
      if (!entry.is_object()) continue;
      KeptFile f;
      f.path = pathOfText(path);
      f.role = entry.value("role", "");
      f.existed = entry.value("existed", false);
      f.size = entry.value("size", std::int64_t{0});
      f.sha256 = entry.value("sha256", "");
      out.files.push_back(std::move(f));
    }
  }
  if (out.files.empty()) return std::nullopt;
  return out;
}

Status markRestored(const Platform& platform, const std::string& appID) {
  std::lock_guard lock(recordMu);
  Json record = loadRecord(platform);
  auto tool = record.find(appID);
  if (tool == record.end() || !tool->is_object()) return {};
  (*tool)["configured"] = false;
  return saveRecord(platform, record);
}

}  // namespace qv
