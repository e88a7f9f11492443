// The self-update hand-over. The running program cannot replace its own
// executable (never on Windows), so it stages the verified download beside
// the executable under a temporary name, starts its own executable again as
// a helper ("<exe> handover <arguments>") and quits. The helper:
//   1. waits until the old process has ended;
//   2. runs the "stop background gateway" hook;
//   3. checks the staged file again (size and SHA-256);
//   4. renames the executable to its backup name ("qorvane-assistant.old.exe"
//      beside it) and the staged file onto the executable's name, each with
//      the file system's bounded retry on a held file;
//   5. starts the new executable and watches it for a few seconds: when it
//      cannot start or exits within that time (with any code), the new file goes, the backup
//      is renamed back and started, and the outcome file in the data folder
//      says "更新失败：…，已恢复原版本";
//   6. runs the "start background gateway" hook.
// Every path goes through the wide-character API on Windows: no script and
// no code page is involved, so any character in a path works.
//
// The helper runs from the old executable, which knows this procedure even
// when the new one is broken; on Windows a running executable may be renamed
// but not deleted, so its backup is removed by a later start of the program
// (removeUpdateBackupLater).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/json.h"
#include "support/result.h"

namespace qv {

// The first argument that makes the program a hand-over helper.
inline constexpr const char* kHandoverCommand = "handover";
// How long the helper waits for the old process to end.
inline constexpr std::chrono::seconds kHandoverWaitForOldProcess{120};
// A new executable that exits within this time failed to start.
inline constexpr std::chrono::seconds kHandoverStartGrace{5};

struct HandoverPlan {
  long oldProcessID = 0;
  std::filesystem::path executable;  // the executable to replace
  std::filesystem::path staged;      // the verified copy beside it
  std::string sha256;                // of the staged copy, lower-case hex
  std::int64_t size = 0;             // of the staged copy, in bytes
  std::string version;               // the version offered, "" when unknown
};

// Steps of the hand-over that belong to other parts of the program. The
// background gateway runs from this executable, so it is stopped before the
// swap and started again (from whichever executable is then in place) after.
// Either may be empty.
struct HandoverHooks {
  std::function<void()> stopBackgroundGateway;
  std::function<void()> startBackgroundGateway;
};

// The helper's arguments after kHandoverCommand, and their reading back.
std::vector<std::string> handoverArguments(const HandoverPlan& plan);
Result<HandoverPlan> parseHandoverArguments(const std::vector<std::string>& args);

// The executable's backup name: "qorvane-assistant.old.exe" for
// "qorvane-assistant.exe", "qorvane-assistant.old" for "qorvane-assistant".
std::filesystem::path updateBackupPath(const std::filesystem::path& executable);

// The staged copy's name for a Unix time in seconds:
// "<executable>.update-<t>" beside the executable.
std::filesystem::path stagedUpdatePath(const std::filesystem::path& executable, std::int64_t unixSeconds);

// Runs the helper's steps; the process's exit code (0 when the new version
// was started).
int runHandover(Platform& platform, const HandoverPlan& plan, const HandoverHooks& hooks = {},
                std::chrono::milliseconds startGrace = kHandoverStartGrace);

// "<home>/.qorvane-ai-assistant/update_outcome.json": written by a failed
// hand-over, read once by the next start.
Result<std::filesystem::path> updateOutcomePath(const Platform& platform);

// The failure of the last hand-over: its message ("更新失败：…，已恢复原版本")
// and the version it tried to start ("" when unknown). Both empty when
// there is none.
struct UpdateOutcome {
  std::string Message;
  std::string Version;

  static constexpr auto jsonFields() {
    return std::tuple{field("message", &UpdateOutcome::Message), field("version", &UpdateOutcome::Version)};
  }
};
// Reads the record and leaves it in place, so a start that could not show
// it shows it next time.
UpdateOutcome readUpdateOutcome(const Platform& platform);
// Removes the record once it was shown.
void removeUpdateOutcome(const Platform& platform);
// Both at once: the message, or ""; the record is removed.
std::string readAndClearUpdateOutcome(const Platform& platform);

// Removes the executable's backup left by an earlier update, in the
// background, once no hand-over helper can still need it (a few seconds
// from now); errors are ignored.
void removeUpdateBackupLater(const Platform& platform);

}  // namespace qv
