#include "configurator/first_state.h"

#include "configurator/data_folder.h"
#include "configurator/member_restore.h"
#include "configurator/formats/owned_document.h"
#include "configurator/safe_files.h"
#include "configurator/writers/cherry_rows.h"
#include "support/utf8_path.h"
#include "platform/sha256.h"
#include "files/file_io.h"
#include "support/stop_point.h"

namespace qv {

namespace {

namespace fs = std::filesystem;

constexpr const char* kOriginalsFile = "originals.json";

Json loadRecord(const Platform& platform) {
  auto bytes = readFileBytes(originalsFile(platform));
  if (!bytes) return Json::object();
  auto parsed = parseJSON(*bytes);
  if (!parsed || !parsed->is_object()) return Json::object();
  return std::move(*parsed);
}

// The record is a file of the data folder: written under its lock only.
Status saveRecord(const WriteLock& held, const Json& record) {
  return atomicWriteBytes(held.folder() / kOriginalsFile, encodeJSON(record, {.indent = 2}) + "\n", false);
}

Json& objectAt(Json& parent, const char* key) {
  Json& child = parent[key];
  if (!child.is_object()) child = Json::object();
  return child;
}

// Copies the file's current bytes to its ".original" (mode kept, or 0600
// for a file that holds a key), unless a copy is there already: a copy left
// by an earlier run is older, so it stays and is the one recorded. Sets
// `made` when this call made the copy.
Result<Json> keepFile(const fs::path& path, const OwnedFile& spec, bool& made) {
  const fs::path copy = originalCopyPath(path);
  std::error_code ec;
  const bool present = fs::exists(path, ec);
  if (!present && !fs::exists(copy, ec)) return Json{{"existed", false}};

  Json entry{{"existed", true}};
  if (!fs::exists(copy, ec)) {
    if (spec.format == OwnedFormat::CherryDatabase) {
      if (auto kept = snapshotDatabase(path, copy, /*busyMs=*/5000); !kept) return fail(kept.error());
    } else {
      auto bytes = readFileBytes(path);
      if (!bytes) return fail(bytes.error());
      if (auto made = makeFolders(copy.parent_path()); !made) return fail(made.error());
      if (auto wrote = replaceFileDurably(copy, *bytes); !wrote) return fail(wrote.error());
    }
    made = true;
    const auto mode = fs::status(path, ec).permissions();
    if (!ec) {
      entry["mode"] = static_cast<unsigned>(mode);
      if (!spec.holdsKey) fs::permissions(copy, mode, ec);
    }
  }
  auto kept = readFileBytes(copy);
  if (!kept) return fail(kept.error());
  entry["size"] = kept->size();
  entry["sha256"] = sha256Hex(*kept);
  return entry;
}

std::optional<std::string> bytesOf(const fs::path& path) {
  auto bytes = readFileBytes(path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// What the writer left in one file: the digests of its owned members (for
// a file it replaces whole, of every top-level member it wrote or the
// first state had).
Json writtenValues(const OwnedFile& spec, const fs::path& path, const std::string& bytes) {
  const bool listRoot = ownedListRoot(spec);
  Json out{{"file_sha256", sha256Hex(bytes)}, {"members", Json::object()}};
  auto doc = parseOwnedDocument(spec.format, bytes, listRoot);
  if (!doc) return out;
  std::vector<std::string> paths = spec.members;
  if (spec.wholeFile) {
    for (auto& name : topLevelMembers(spec.format, *doc)) paths.push_back(std::move(name));
    if (auto original = bytesOf(originalCopyPath(path))) {
      if (auto first = parseOwnedDocument(spec.format, *original, listRoot)) {
        for (auto& name : topLevelMembers(spec.format, *first)) paths.push_back(std::move(name));
      }
    }
  }
  for (const auto& [member, digest] : documentDigests(spec.format, *doc, paths)) out["members"][member] = digest;
  return out;
}

}  // namespace

fs::path originalCopyPath(const fs::path& file) { return withSuffix(file, ".original"); }

fs::path originalsFile(const Platform& platform) { return dataFolder(platform) / kOriginalsFile; }

Result<ConfigureRecord> keepFirstState(const Platform& platform, const Tool& owner, const fs::path& configPath) {
  ConfigureRecord round;
  if (owner.ownedFiles.empty()) return round;
  const std::string& appID = owner.ID;
  round.appID = appID;
  round.record = loadRecord(platform);
  round.previous = copyJSON(round.record);
  std::error_code ec;
  round.recordExisted = fs::exists(originalsFile(platform), ec);
  Json& tool = objectAt(round.record, appID.c_str());
  // An undo took every value of the program out: the files are the user's
  // again, and what they hold now is the state to come back to.
  const bool fresh = tool.contains("configured") && !tool.value("configured", false);
  Json& files = objectAt(tool, "files");
  Json& ours = objectAt(tool, "ours");

  round.files = locateOwnedFiles(owner.ownedFiles, platform, configPath);
  // A read-only file will not be written: refused before anything is kept
  // or recorded.
  for (const auto& [path, spec] : round.files) {
    if (auto refused = refuseReadOnly(path); !refused) return fail(refused.error());
  }
  for (const auto& [path, spec] : round.files) {
    const std::string key = pathToUTF8(path);
    std::error_code ec;
    // A folder in the file's place is no state to keep; the writer reports it.
    if (fs::is_directory(path, ec)) continue;
    round.before[key] = bytesOf(path);
    const bool recorded = files.contains(key);
    if (recorded && !fresh) continue;
    if (recorded) {
      fs::remove(originalCopyPath(path), ec);
      round.retaken = true;
    }
    bool made = false;
    auto kept = keepFile(path, *spec, made);
    if (!kept) return fail("无法保存原始配置副本: " + kept.error());
    if (made && !recorded) round.newCopies.push_back(originalCopyPath(path));
    (*kept)["role"] = spec->role;
    files[key] = std::move(*kept);
    ours.erase(key);
  }
  return round;
}

Status beginWrite(const WriteLock& held, ConfigureRecord& round) {
  if (round.appID.empty()) return {};
  Json& tool = objectAt(round.record, round.appID.c_str());
  Json& ours = objectAt(tool, "ours");
  Json pending = Json::object();
  for (const auto& [path, spec] : round.files) {
    const std::string key = pathToUTF8(path);
    auto before = round.before.find(key);
    if (before == round.before.end()) continue;  // a folder, skipped before
    // The file holds nothing but the first state and the program's writes
    // when it is the first state now, or as the program's last write left
    // it; only then may the undo put the first state back whole.
    const Json& kept = tool["files"][key];
    bool pristine = kept.value("existed", false) ? before->second == bytesOf(originalCopyPath(path))
                                                 : !before->second.has_value();
    if (auto last = ours.find(key); !pristine && last != ours.end() && last->is_object() && before->second)
      pristine = last->value("file_sha256", "") == sha256Hex(*before->second);
    round.pristine[key] = pristine;
    pending[key] = Json{{"before_sha256", before->second ? sha256Hex(*before->second) : std::string(kAbsentMember)},
                        {"pristine", pristine}};
  }
  tool["pending"] = std::move(pending);
  tool["configured"] = true;
  stopPoint("configure.first-state-kept");
  if (auto saved = saveRecord(held, round.record); !saved) {
    for (const auto& copy : round.newCopies) {
      std::error_code ec;
      fs::remove(copy, ec);
    }
    return fail("无法保存原始配置副本: " + saved.error());
  }
  stopPoint("configure.write-starting");
  return {};
}

Status recordConfigure(const Platform& platform, const WriteLock& held, ConfigureRecord& round,
                       bool writerSucceeded) {
  if (round.appID.empty()) return {};
  Json& tool = objectAt(round.record, round.appID.c_str());
  tool.erase("pending");
  Json& ours = objectAt(tool, "ours");
  bool changed = false;
  for (const auto& [path, spec] : round.files) {
    const std::string key = pathToUTF8(path);
    auto before = round.before.find(key);
    if (before == round.before.end()) continue;  // a folder, skipped before
    auto after = bytesOf(path);
    const bool differs = after != before->second;
    changed = changed || differs;
    if (!differs && !writerSucceeded) continue;
    // The database's rows are told apart by their id on undo.
    if (spec->format == OwnedFormat::CherryDatabase) continue;
    if (!after) {
      ours.erase(key);
      continue;
    }
    Json written = writtenValues(*spec, path, *after);
    if (!round.pristine[key]) written.erase("file_sha256");
    ours[key] = std::move(written);
  }
  Json* toSave = &round.record;
  if (!writerSucceeded && !changed) {
    // Nothing of the tool changed: the record goes back to what it was
    // (with first states taken anew, when that happened).
    for (const auto& copy : round.newCopies) {
      std::error_code ec;
      fs::remove(copy, ec);
    }
    if (!round.retaken) {
      if (!round.recordExisted) {
        std::error_code ec;
        fs::remove(originalsFile(platform), ec);
        return {};
      }
      toSave = &round.previous;
    } else if (auto was = round.previous.find(round.appID); was != round.previous.end() && was->is_object()) {
      tool["configured"] = was->value("configured", false);
    }
  } else {
    tool["configured"] = true;
  }
  if (auto saved = saveRecord(held, *toSave); !saved) return fail("无法保存原始配置副本: " + saved.error());
  return {};
}

Status settleInterruptedWrite(const Platform& platform, const WriteLock& held, const Tool& owner) {
  if (owner.ownedFiles.empty()) return {};
  const std::string& appID = owner.ID;
  Json record = loadRecord(platform);
  auto tool = record.find(appID);
  if (tool == record.end() || !tool->is_object()) return {};
  auto pending = tool->find("pending");
  if (pending == tool->end()) return {};
  Json& ours = objectAt(*tool, "ours");
  const Json& files = objectAt(*tool, "files");
  if (pending->is_object()) {
    for (const auto& [key, entry] : pending->items()) {
      auto kept = files.find(key);
      if (kept == files.end() || !kept->is_object() || !entry.is_object()) continue;
      const OwnedFile* spec = findOwnedFile(owner.ownedFiles, kept->value("role", ""));
      if (spec == nullptr || spec->format == OwnedFormat::CherryDatabase) continue;
      const fs::path path = pathFromUTF8(key);
      const auto now = bytesOf(path);
      // The write never reached this file: what the record says stands.
      if ((now ? sha256Hex(*now) : std::string(kAbsentMember)) == entry.value("before_sha256", "")) continue;
      if (!now) {
        ours.erase(key);
        continue;
      }
      Json written = writtenValues(*spec, path, *now);
      if (!entry.value("pristine", false)) written.erase("file_sha256");
      ours[key] = std::move(written);
    }
  }
  tool->erase("pending");
  (*tool)["configured"] = true;
  if (auto saved = saveRecord(held, record); !saved) return fail("无法保存原始配置副本: " + saved.error());
  return {};
}

Result<bool> adoptUnrecordedCopies(const Platform& platform, const Tool& owner, const fs::path& configPath,
                                   const WriteLock* saveUnder) {
  if (owner.ownedFiles.empty()) return false;
  const std::string& appID = owner.ID;
  Json record = loadRecord(platform);
  Json& tool = objectAt(record, appID.c_str());
  Json& files = objectAt(tool, "files");
  bool adopted = false;
  for (const auto& [path, spec] : locateOwnedFiles(owner.ownedFiles, platform, configPath)) {
    const std::string key = pathToUTF8(path);
    if (files.contains(key) || spec->format == OwnedFormat::CherryDatabase) continue;
    auto copy = bytesOf(originalCopyPath(path));
    if (!copy) continue;
    adopted = true;
    files[key] = Json{{"existed", true}, {"size", copy->size()}, {"sha256", sha256Hex(*copy)}, {"role", spec->role}};
  }
  if (!adopted || saveUnder == nullptr) return adopted;
  tool["configured"] = true;
  if (auto saved = saveRecord(*saveUnder, record); !saved) return fail("无法保存原始配置副本: " + saved.error());
  return true;
}

std::optional<KeptTool> keptState(const Platform& platform, const std::string& appID) {
  const Json record = loadRecord(platform);
  auto tool = record.find(appID);
  if (tool == record.end() || !tool->is_object()) return std::nullopt;
  KeptTool out;
  out.configured = tool->value("configured", false);
  const Json noOurs = Json::object();
  auto oursAt = tool->find("ours");
  const Json& ours = oursAt != tool->end() && oursAt->is_object() ? *oursAt : noOurs;
  if (auto files = tool->find("files"); files != tool->end() && files->is_object()) {
    for (const auto& [path, entry] : files->items()) {
      if (!entry.is_object()) continue;
      KeptFile f;
      f.path = pathFromUTF8(path);
      f.role = entry.value("role", "");
      f.existed = entry.value("existed", false);
      f.size = entry.value("size", std::int64_t{0});
      f.sha256 = entry.value("sha256", "");
      if (auto mode = entry.find("mode"); mode != entry.end() && mode->is_number_integer())
        f.mode = static_cast<unsigned>(mode->get<std::int64_t>() & 07777);
      if (auto written = ours.find(path); written != ours.end() && written->is_object()) {
        WrittenValues values;
        values.fileSha256 = written->value("file_sha256", "");
        if (auto members = written->find("members"); members != written->end() && members->is_object()) {
          for (const auto& [member, digest] : members->items()) {
            if (digest.is_string()) values.members[member] = digest.get<std::string>();
          }
        }
        f.ours = std::move(values);
      }
      out.files.push_back(std::move(f));
    }
  }
  if (out.files.empty()) return std::nullopt;
  return out;
}

Status recordUndo(const Platform& platform, const WriteLock& held, const std::string& appID,
                  const std::vector<fs::path>& cleared) {
  Json record = loadRecord(platform);
  auto tool = record.find(appID);
  if (tool == record.end() || !tool->is_object()) return {};
  Json& ours = objectAt(*tool, "ours");
  for (const auto& path : cleared) ours[pathToUTF8(path)] = Json{{"members", Json::object()}};
  bool any = false;
  for (const auto& [path, entry] : ours.items()) {
    auto members = entry.find("members");
    any = any || (members != entry.end() && members->is_object() && !members->empty());
  }
  (*tool)["configured"] = any;
  return saveRecord(held, record);
}

}  // namespace qv
