// The undo of a configure: every member the tool's writer owns and whose
// value is still the program's goes back to its first-state value;
// everything else in the current files stays.
#include <algorithm>
#include <filesystem>

#include "configurator/data_folder.h"
#include "configurator/engine.h"
#include "configurator/first_state.h"
#include "configurator/member_restore.h"
#include "configurator/formats/owned_document.h"
#include "configurator/safe_files.h"
#include "configurator/writers/cherry_rows.h"
#include "configurator/writers/owned_members.h"
#include "gateway/gateway_config.h"
#include "platform/file_system.h"
#include "platform/sha256.h"
#include "files/file_io.h"
#include "support/stop_point.h"
#include "support/strings.h"
#include "files/write_lock.h"
#include "support/utf8_path.h"
#include "tools/tools.h"

namespace qv {

namespace {

namespace fs = std::filesystem;

// Member paths as the user reads them: "env.ANTHROPIC_BASE_URL".
std::string shownMember(std::string path) {
  for (auto& c : path) {
    if (c == '/') c = '.';
  }
  return path;
}

bool isLink(const fs::path& path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

// The undo of one file. Only the members whose value is still the one the
// program last wrote go back to their first-state value (or go, where the
// first state had none); whatever the user changed since stays.
class FileRestore {
 public:
  FileRestore(const Engine& engine, std::vector<std::string>& notes, std::vector<std::string>& keptMembers)
      : engine_(engine), notes_(notes), keptMembers_(keptMembers) {}

  struct Outcome {
    bool cleared = false;      // none of the program's values are left in the file
    bool brokenCopy = false;   // the first state could not be read back
  };

  Result<Outcome> run(const KeptFile& kept, const OwnedFile& spec) {
    label_ = engine_.shortenHomePath(pathToUTF8(kept.path));
    std::error_code ec;
    if (spec.format == OwnedFormat::CherryDatabase) {
      if (fs::exists(kept.path, ec)) {
        if (auto removed = removeRelayProvider(kept.path); !removed) return fail(removed.error());
      }
      return Outcome{.cleared = true};
    }

    Outcome outcome;
    std::optional<std::string> original;
    if (kept.existed) {
      auto bytes = readFileBytes(originalCopyPath(kept.path));
      if (bytes && sha256Hex(*bytes) == kept.sha256 && static_cast<std::int64_t>(bytes->size()) == kept.size)
        original = std::move(*bytes);
      else outcome.brokenCopy = true;
    }

    auto currentBytes = readFileBytes(kept.path);
    if (!currentBytes) {
      if (fs::exists(kept.path, ec)) return fail(currentBytes.error());
      if (kept.existed) note("文件在配置后被删除，保持删除");
      outcome.cleared = true;
      return outcome;
    }
    const bool listRoot = ownedListRoot(spec);
    auto current = parseOwnedDocument(spec.format, *currentBytes, listRoot);
    if (!current) {
      note("当前文件无法解析，保持原样");
      return outcome;  // the program's values may still be in it
    }
    outcome.cleared = true;

    // Untouched since the program's last write: the first state comes back
    // whole, bytes, list items the writer dropped and mode included.
    const bool untouched =
        kept.ours && !kept.ours->fileSha256.empty() && kept.ours->fileSha256 == sha256Hex(*currentBytes);
    if (untouched && !outcome.brokenCopy) {
      if (original) return putBack(kept, *currentBytes, *original, outcome);
      if (!kept.existed) return removeFile(kept.path, *currentBytes, spec, outcome);
    }

    std::optional<OwnedDocument> first;
    if (original) {
      first = parseOwnedDocument(spec.format, *original, listRoot);
      // The writer rebuilt a file it could not read: that file comes back
      // whole, unless the user has changed it since.
      if (!first) {
        if (!kept.ours || untouched) return putBack(kept, *currentBytes, *original, outcome);
        note("原来的文件无法解析，只移除了本程序写入的内容");
      }
    }

    std::vector<std::string> candidates = spec.members;
    if (spec.wholeFile) {
      if (first) {
        for (auto& name : topLevelMembers(spec.format, *first)) candidates.push_back(std::move(name));
      }
      if (kept.ours) {
        for (const auto& [member, digest] : kept.ours->members) candidates.push_back(member);
      }
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    const auto now = documentDigests(spec.format, *current, candidates);
    std::map<std::string, std::string> before;
    if (first) before = documentDigests(spec.format, *first, candidates);
    std::vector<std::string> ours;
    if (!kept.ours) {
      ours = candidates;  // a record of an older version: every owned member counts as written
    } else {
      // A file that holds none of the values written (the user rewrote it)
      // is the user's, absences included.
      bool anyWritten = false;
      for (const auto& member : candidates) {
        auto written = kept.ours->members.find(member);
        if (written != kept.ours->members.end() && written->second != kAbsentMember && written->second == now.at(member))
          anyWritten = true;
      }
      for (const auto& member : candidates) {
        auto written = kept.ours->members.find(member);
        const std::string& value = written != kept.ours->members.end() ? written->second : kAbsentMember;
        const std::string& firstValue = first ? before.at(member) : kAbsentMember;
        if (anyWritten && value == now.at(member)) ours.push_back(member);
        else if (now.at(member) != firstValue) keptMembers_.push_back(shownMember(member));
      }
    }
    if (ours.empty()) return outcome;

    MemberTree tree = MemberTree::fromPaths(ours);
    OwnedDocument restored = *current;
    std::vector<std::string> unclear;
    const OwnedDocument* from = first ? &*first : nullptr;
    if (spec.format == OwnedFormat::Toml) restoreMembers(restored.toml, from ? &from->toml : nullptr, tree, unclear);
    else restoreMembers(restored.json, from ? &from->json : nullptr, tree, unclear);
    for (const auto& member : unclear) note(member + " 在配置后被改动，原值无法确定，保留当前值");

    if (!kept.existed && isEmptyDocument(spec.format, restored))
      return removeFile(kept.path, *currentBytes, spec, outcome);
    if (first && original && sameDocument(spec.format, restored, *first))
      return putBack(kept, *currentBytes, *original, outcome);
    if (sameDocument(spec.format, restored, *current)) return outcome;
    if (auto wrote = writeKeepingMode(kept.path, writeOwnedDocument(spec.format, restored)); !wrote)
      return fail(wrote.error());
    return outcome;
  }

 private:
  // Replaces the file's content; the file keeps the mode it has (a
  // read-only file stays read-only).
  static Status writeKeepingMode(const fs::path& path, const std::string& bytes) {
    std::error_code ec;
    const auto mode = fs::status(path, ec).permissions();
    const bool known = !ec;
    if (auto wrote = atomicWriteBytes(path, bytes, true); !wrote) return wrote;
    if (known) fs::permissions(path, mode, ec);
    return {};
  }

  // The first state's own bytes, when the file is to be exactly that again,
  // with the first state's mode.
  static Result<Outcome> putBack(const KeptFile& kept, const std::string& current, const std::string& original,
                                 Outcome outcome) {
    std::error_code ec;
    if (current != original) {
      if (auto wrote = atomicWriteBytes(kept.path, original, true); !wrote) return fail(wrote.error());
    }
    if (kept.mode) {
      fs::permissions(kept.path, static_cast<fs::perms>(*kept.mode), ec);
    } else if (current != original) {
      const auto mode = fs::status(originalCopyPath(kept.path), ec).permissions();
      if (!ec) fs::permissions(kept.path, mode, ec);
    }
    return outcome;
  }

  // A file the program created and that holds nothing else now; the state
  // before the undo stays in ".bak" as for every other undo write. A link
  // the user put in its place stays: its target is emptied instead.
  static Result<Outcome> removeFile(const fs::path& path, const std::string& current, const OwnedFile& spec,
                                    Outcome outcome) {
    if (isLink(path)) {
      OwnedDocument empty;
      empty.json = ownedListRoot(spec) ? Json::array() : Json::object();
      if (auto wrote = atomicWriteBytes(path, writeOwnedDocument(spec.format, empty), true); !wrote)
        return fail(wrote.error());
      return outcome;
    }
    (void)writeWholeFile(withSuffix(path, ".bak"), current, false);  // the backup is a courtesy; the restore goes on without it
    if (auto removed = fileSystem().removeFile(path); !removed) return fail(removed.error());
    return outcome;
  }

  void note(const std::string& text) { notes_.push_back(label_ + ": " + text); }

  const Engine& engine_;
  std::vector<std::string>& notes_;
  std::vector<std::string>& keptMembers_;
  std::string label_;
};

}  // namespace

Result<AppConfigStatus> Engine::RestoreApp(const std::string& id, const std::string& key,
                                           const std::string& baseURL) {
  const Tool* tool = findTool(id);
  if (tool == nullptr) return fail("不支持的应用: " + id);
  return RestoreApp(*tool, key, baseURL);
}

Result<AppConfigStatus> Engine::RestoreApp(const Tool& tool, const std::string& key, const std::string& baseURL) {
  const Tool* def = &tool;
  const std::string& id = tool.ID;
  const bool owns = !def->ownedFiles.empty();

  std::vector<std::string> notes, keptMembers, broken;
  {
    // One writer at a time: a configure or undo in another window, `serve`
    // or `call` waits until this one has written its files and its record.
    auto held = lockDataFolder(platform_);
    if (!held) return fail(held.error());
    // A configure that was killed, or whose record could not be saved,
    // left a write marked as started; copies of a configure that ended
    // before any record was saved are taken as the first states.
    if (auto settled = settleInterruptedWrite(platform_, *held, *def); !settled) return fail(settled.error());
    if (owns && !keptState(platform_, id)) {
      if (auto adopted = adoptUnrecordedCopies(platform_, *def, resolveAppPath(*def).first, &*held); !adopted)
        return fail(adopted.error());
    }
    auto kept = keptState(platform_, id);
    if (!owns || !kept) return fail("没有可还原的内容：" + def->Name + " 尚未由本程序配置过");
    if (!kept->configured) return fail("没有可还原的内容：" + def->Name + " 的配置中已没有本程序写入的取值");
    // A file the user marked read-only stays as it is, and so does every
    // other file and the record: refused before anything changes.
    for (const auto& file : kept->files) {
      if (auto refused = refuseReadOnly(file.path); !refused) return fail(refused.error());
    }

    FileRestore restore(*this, notes, keptMembers);
    std::vector<fs::path> cleared;
    for (const auto& file : kept->files) {
      const OwnedFile* spec = findOwnedFile(def->ownedFiles, file.role);
      if (spec == nullptr) continue;
      auto done = restore.run(file, *spec);
      if (!done) return fail(done.error());
      if (done->cleared) cleared.push_back(file.path);
      if (done->brokenCopy) broken.push_back(shortenHomePath(pathToUTF8(file.path)));
      stopPoint("undo.file-restored");
    }
    if (def->feedsGateway) {
      // Without a target the gateway forwards nothing with the user's key.
      if (auto reset = SaveAndReloadConfig(platform_, "", "", {}); !reset) return fail(reset.error());
    }
    if (auto recorded = recordUndo(platform_, *held, id, cleared); !recorded) return fail(recorded.error());
  }

  if (!broken.empty()) {
    std::string files;
    for (const auto& f : broken) files += (files.empty() ? "" : "、") + f;
    return fail("原始副本缺失或已被改动：已移除本程序写入的内容，无法恢复原来的取值（" + files + "）");
  }
  Result<AppConfigStatus> status = buildStatus(trimSpace(key), normalizeBaseURL(baseURL), tool);
  if (status && (!notes.empty() || !keptMembers.empty())) {
    std::string text = status->CheckMessage + "（已还原";
    if (!keptMembers.empty()) {
      text += "，保留了你之后改过的：";
      for (std::size_t i = 0; i < keptMembers.size(); ++i) text += (i ? "、" : "") + keptMembers[i];
    }
    if (!notes.empty()) {
      text += "，部分内容保留当前值：";
      for (std::size_t i = 0; i < notes.size(); ++i) text += (i ? "；" : "") + notes[i];
    }
    status->CheckMessage = text + "）";
  }
  return status;
}

std::vector<std::string> Engine::restorableFiles(const std::string& id) const {
  std::vector<std::string> files;
  auto kept = keptState(platform_, id);
  if (!kept) {
    // Copies no record names yet: the undo takes them as the first states.
    const Tool* def = findTool(id);
    if (def == nullptr) return files;
    auto adopted = adoptUnrecordedCopies(platform_, *def, resolveAppPath(*def).first, nullptr);
    if (def->ownedFiles.empty() || !adopted || !*adopted) return files;
    for (const auto& [path, spec] : locateOwnedFiles(def->ownedFiles, platform_, resolveAppPath(*def).first)) {
      std::error_code ec;
      if (fs::exists(originalCopyPath(path), ec)) files.push_back(shortenHomePath(pathToUTF8(path)));
    }
    return files;
  }
  if (!kept->configured) return files;
  for (const auto& file : kept->files) files.push_back(shortenHomePath(pathToUTF8(file.path)));
  return files;
}

}  // namespace qv
