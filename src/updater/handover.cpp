#include "updater/handover.h"

#include <charconv>
#include <cstring>
#include <thread>

#include "platform/file_system.h"
#include "support/utf8_path.h"
#include "files/data_folder.h"
#include "platform/process_watch.h"
#include "platform/sha256.h"
#include "files/file_io.h"
#include "support/json.h"

namespace qv {

namespace {

constexpr const char* kUpdateOutcomeFile = "update_outcome.json";

namespace fs = std::filesystem;

// Renames with the file system's bounded retry on a held file (Windows).
Status renameFile(const fs::path& from, const fs::path& to) { return fileSystem().renameOver(from, to); }

// Size and SHA-256 of a file, read in pieces.
Result<std::pair<std::int64_t, std::string>> measure(const fs::path& path) {
  Sha256 digest;
  std::int64_t size = 0;
  auto read = fileSystem().readPieces(path, [&](std::string_view piece) {
    digest.add(piece);
    size += static_cast<std::int64_t>(piece.size());
  });
  if (!read) return fail(read.error());
  return std::pair{size, digest.hex()};
}

void recordOutcome(const Platform& platform, const std::string& message, const std::string& version) {
  auto held = lockDataFolder(platform);
  if (!held) return;  // the outcome is a courtesy note; the update stands without it
  Json record{{"message", message}};
  if (!version.empty()) record["version"] = version;
  (void)held->replaceFile(kUpdateOutcomeFile, encodeJSON(record, {.indent = 2}) + "\n");  // as above
}

// Claims that the old version is in place, so it fits only the paths where that holds; restore
// words its own message when the rename back fails.
std::string failureText(const std::string& cause) { return "更新失败：" + cause + "，已恢复原版本"; }

}  // namespace

std::vector<std::string> handoverArguments(const HandoverPlan& plan) {
  std::vector<std::string> args{"--pid",    std::to_string(plan.oldProcessID), "--exe",  pathToUTF8(plan.executable),
                                "--staged", pathToUTF8(plan.staged),           "--sha256", plan.sha256,
                                "--size",   std::to_string(plan.size)};
  if (!plan.version.empty()) args.insert(args.end(), {"--version", plan.version});
  return args;
}

Result<HandoverPlan> parseHandoverArguments(const std::vector<std::string>& args) {
  HandoverPlan plan;
  auto number = [](const std::string& text, auto& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
  };
  bool pid = false, exe = false, staged = false, sha = false, size = false;
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    const std::string& name = args[i];
    const std::string& value = args[i + 1];
    if (name == "--pid") pid = number(value, plan.oldProcessID);
    else if (name == "--exe") exe = !(plan.executable = pathFromUTF8(value)).empty();
    else if (name == "--staged") staged = !(plan.staged = pathFromUTF8(value)).empty();
    else if (name == "--sha256") sha = (plan.sha256 = value).size() == 64;
    else if (name == "--size") size = number(value, plan.size);
    else if (name == "--version") plan.version = value;
  }
  if (args.size() % 2 != 0 || !pid || !exe || !staged || !sha || !size) return fail("invalid hand-over arguments");
  return plan;
}

fs::path updateBackupPath(const fs::path& executable) {
  return executable.parent_path() / pathFromUTF8(pathToUTF8(executable.stem()) + ".old" +
                                                 pathToUTF8(executable.extension()));
}

fs::path stagedUpdatePath(const fs::path& executable, std::int64_t unixSeconds) {
  return withSuffix(executable, ".update-" + std::to_string(unixSeconds));
}

Result<fs::path> updateOutcomePath(const Platform& platform) {
  return dataFilePath(platform, kUpdateOutcomeFile);
}

UpdateOutcome readUpdateOutcome(const Platform& platform) {
  auto path = updateOutcomePath(platform);
  if (!path) return {};
  auto bytes = readFileBytes(*path);
  if (!bytes) return {};
  auto parsed = parseJSON(*bytes);
  if (!parsed || !parsed->is_object()) return {};
  UpdateOutcome outcome;
  auto text = [&](const char* key) {
    auto it = parsed->find(key);
    return it != parsed->end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  outcome.Message = text("message");
  outcome.Version = outcome.Message.empty() ? "" : text("version");
  return outcome;
}

void removeUpdateOutcome(const Platform& platform) {
  auto held = lockDataFolder(platform);
  if (held) (void)held->removeFile(kUpdateOutcomeFile);  // shown once already; a stale one is shown again at worst
}

std::string readAndClearUpdateOutcome(const Platform& platform) {
  auto outcome = readUpdateOutcome(platform);
  removeUpdateOutcome(platform);
  return outcome.Message;
}

void removeUpdateBackupLater(const Platform& platform) {
  auto exe = platform.executablePath();
  if (!exe) return;
  const fs::path backup = updateBackupPath(*exe);
  std::error_code ec;
  if (!fs::exists(backup, ec)) return;
  // A helper still watching this start may need the backup to restore it;
  // it is done once its grace time has passed. (On Windows the helper runs
  // from the backup, which cannot be deleted before it ends.)
  std::thread([backup] {
    // Five seconds of grace plus two, so the first attempt comes after about seven. The thread
    // holds its own copy of the path because the function has returned by then.
    std::this_thread::sleep_for(kHandoverStartGrace + std::chrono::seconds(2));
    for (int attempt = 0; attempt < 30; ++attempt) {
      std::error_code removeError;
      // remove gives false both for a missing file and for a failed deletion; exists tells them
      // apart. A file still there is tried again, up to 30 times over about a minute.
      if (fs::remove(backup, removeError) || !fs::exists(backup, removeError)) return;
      std::this_thread::sleep_for(std::chrono::seconds(2));
    }
  }).detach();
}

int runHandover(Platform& platform, const HandoverPlan& plan, const HandoverHooks& hooks,
                std::chrono::milliseconds startGrace) {
  std::error_code ec;
  const fs::path backup = updateBackupPath(plan.executable);
  auto startOld = [&] { (void)platform.startProgram(plan.executable, {}); };  // nothing is left to try when even the old one will not start
  auto giveUp = [&](const std::string& cause) {
    fs::remove(plan.staged, ec);
    recordOutcome(platform, failureText(cause), plan.version);
    if (hooks.startBackgroundGateway) hooks.startBackgroundGateway();
    startOld();
    return 1;
  };

  if (!waitForProcessEnd(plan.oldProcessID, kHandoverWaitForOldProcess)) {
    // The old program still runs: nothing is touched.
    fs::remove(plan.staged, ec);
    recordOutcome(platform, failureText("旧版程序未能退出"), plan.version);
    return 1;
  }
  if (hooks.stopBackgroundGateway) hooks.stopBackgroundGateway();

  auto measured = measure(plan.staged);
  if (!measured || measured->first != plan.size || measured->second != plan.sha256)
    return giveUp("新版程序文件校验不符");

  // The old executable steps aside; it stays until the new one has started.
  fs::remove(backup, ec);
  if (auto moved = renameFile(plan.executable, backup); !moved)
    return giveUp("无法替换程序文件（" + moved.error() + "）");

  // Puts the old executable back after a failed swap or start.
  auto restore = [&](const std::string& cause) {
    fs::remove(plan.staged, ec);
    if (fs::exists(plan.executable, ec)) {
      // The new file, or what is left of it, makes room for the old one.
      fs::path failed = withSuffix(plan.executable, ".failed");
      if (renameFile(plan.executable, failed)) fs::remove(failed, ec);
    }
    if (auto back = renameFile(backup, plan.executable); !back) {
      recordOutcome(platform, "更新失败：" + cause + "，且未能恢复原版本（" + back.error() +
                                  "），原版本保存在 " + pathToUTF8(backup), plan.version);
      return 1;
    }
    recordOutcome(platform, failureText(cause), plan.version);
    if (hooks.startBackgroundGateway) hooks.startBackgroundGateway();
    startOld();
    return 1;
  };

  if (auto moved = renameFile(plan.staged, plan.executable); !moved)
    return restore("无法替换程序文件（" + moved.error() + "）");

  auto started = startAndWatch(plan.executable, {}, startGrace);
  if (!started) return restore("新版程序无法启动（" + started.error() + "）");
  // The new version's window must still be open after the grace: any exit
  // before that, with code 0 too, is a failed start.
  if (*started)
    return restore("新版程序启动后立即退出（退出码 " + std::to_string(**started) + "）");

  if (hooks.startBackgroundGateway) hooks.startBackgroundGateway();
  // Possible where a running program's file may be deleted (POSIX); on
  // Windows the new program removes it later.
  fs::remove(backup, ec);
  return 0;
}

}  // namespace qv
