#include "process/stop_app.h"

#include <chrono>

#include "configurator/catalogue.h"
#include "configurator/data_folder.h"
#include "process/ps_script.h"
#include "support/strings.h"
#include "tools/tools.h"

namespace qv {

namespace {

constexpr const char* kExeCacheFile = "app_exe_paths.json";

// Gives the stopped processes time to let go of their files.
void pauseAfterStop(const Platform& platform) { platform.sleepFor(std::chrono::milliseconds(600)); }

// The path is read before Stop-Process, since it may be unreadable once the process has ended. The
// first process with a path is reported; the stop covers them all.
const std::string kStopAndReport = R"PS(
$procs = Get-Process -ErrorAction SilentlyContinue | Where-Object { @(%s) -contains $_.ProcessName }
if ($procs) {
    $path = ($procs | Where-Object { $_.Path } | Select-Object -First 1).Path
    $procs | Stop-Process -Force -ErrorAction SilentlyContinue
    Write-Output $path
}
)PS";

const std::string kCheckRunning =
    R"PS(if (Get-Process -ErrorAction SilentlyContinue | Where-Object { @(%s) -contains $_.ProcessName }) { "running" })PS";

const std::string kStopOnly =
    R"PS(Get-Process -ErrorAction SilentlyContinue | Where-Object { @(%s) -contains $_.ProcessName } | Stop-Process -Force -ErrorAction SilentlyContinue)PS";

// One line per process of the listed names: its id, a tab, its executable
// path (empty when the process hides it).
const std::string kListProcesses =
    R"PS(Get-Process -ErrorAction SilentlyContinue | Where-Object { @(%s) -contains $_.ProcessName } | ForEach-Object { "$($_.Id)`t$($_.Path)" })PS";

const std::string kStopIds = "Stop-Process -Id %s -Force -ErrorAction SilentlyContinue";

std::string folderKey(const std::string& path) {
  std::string key = replaceAll(toLowerASCII(trimSpace(trimChars(path, "\""))), "/", "\\");
  if (!key.empty() && !key.ends_with("\\")) key += "\\";
  return key;
}

// Whether the executable (as folderKey gives it) lies below one of the folders.
bool insideAny(const std::string& exe, const std::vector<std::string>& folders) {
  for (const auto& folder : folders) {
    if (exe.starts_with(folderKey(folder))) return true;
  }
  return false;
}

}  // namespace

// The folders Claude Desktop's executables live in: its installer's folder,
// the program folders the catalogue knows, and its Store package. Claude
// Code's own program is also "claude.exe" (in the user's .local\bin or a
// package manager's folder), so the name alone never identifies it.
bool isClaudeDesktopExe(const Platform& platform, const std::string& exePath) {
  const std::string exe = folderKey(exePath);
  if (exe.empty()) return false;
  if (exe.find("\\windowsapps\\claude_") != std::string::npos) return true;
  std::vector<std::string> folders;
  if (auto local = envValue(platform, "LOCALAPPDATA")) {
    folders.push_back(*local + "\\AnthropicClaude");
    folders.push_back(*local + "\\Programs\\Claude");
  }
  for (const char* var : {"ProgramFiles", "ProgramFiles(x86)"}) {
    if (auto pf = envValue(platform, var)) folders.push_back(*pf + "\\Claude");
  }
  return insideAny(exe, folders);
}

namespace {

// Where command-line programs live: a package manager's folders and the
// user's own bin folder. Codex's command-line program is "codex.exe" there,
// a name its desktop app's process shares.
bool isCommandLineExe(const Platform& platform, const std::string& exePath) {
  const std::string exe = folderKey(exePath);
  if (exe.find("\\node_modules\\") != std::string::npos) return true;
  std::vector<std::string> folders;
  if (auto profile = envValue(platform, "USERPROFILE")) folders.push_back(*profile + "\\.local\\bin");
  if (auto roaming = envValue(platform, "APPDATA")) folders.push_back(*roaming + "\\npm");
  return insideAny(exe, folders);
}

// A tool whose process name is shared with a command-line program is
// stopped by process id, only for the processes whose executable lies in
// the tool's own folders; a process that hides its path is left running.
std::string stopByFolder(Platform& platform, const Tool& tool, const std::string& names) {
  std::vector<std::string> ids;
  std::string path;
  for (const auto& line : splitString(platform.runHiddenPS(fillPSScript(kListProcesses, names)), '\n')) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string pid = trimSpace(line.substr(0, tab));
    const std::string exe = trimSpace(line.substr(tab + 1));
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (!tool.processes->ownsExecutable(platform, exe)) continue;
    ids.push_back(pid);
    if (path.empty()) path = exe;
  }
  if (ids.empty()) return "";
  (void)platform.runHiddenPS(fillPSScript(kStopIds, joinStrings(ids, ",")));  // whether they ended is checked after the pause
  saveExePathCache(platform, tool.ID, path);
  pauseAfterStop(platform);
  return path;
}

}  // namespace

bool isCodexDesktopExe(const Platform& platform, const std::string& exePath) {
  return !trimSpace(exePath).empty() && !isCommandLineExe(platform, exePath);
}

bool isToolExecutable(const Platform& platform, const std::string& id, const std::string& exePath) {
  const Tool* tool = findTool(id);
  if (tool == nullptr || !tool->processes || tool->processes->ownsExecutable == nullptr) return true;
  return tool->processes->ownsExecutable(platform, exePath);
}

std::map<std::string, std::string> loadExePathCache(const Platform& platform) {
  auto table = readDataTable(platform, kExeCacheFile);
  if (!table) return {};
  // An entry an earlier version cached for the wrong program is dropped.
  std::erase_if(*table, [&](const auto& entry) { return !isToolExecutable(platform, entry.first, entry.second); });
  return *table;
}

void saveExePathCache(const Platform& platform, const std::string& id, const std::string& path) {
  if (trimSpace(path).empty() || !isToolExecutable(platform, id, path)) return;
  (void)updateDataTable(platform, kExeCacheFile, [&](std::map<std::string, std::string>& table) {  // a cache: an unsaved entry is found again next time
    std::erase_if(table, [&](const auto& entry) { return !isToolExecutable(platform, entry.first, entry.second); });
    table[id] = path;
  });
}

std::string StopAppBeforeWrite(Platform& platform, const Tool& tool) {
  if (!tool.processes || tool.processes->names.empty()) return "";
  const std::string& id = tool.ID;
  const std::string names = quotePSNames(tool.processes->names);
  // Names shared with a command-line program ("claude.exe", "codex.exe"):
  // stopped only by the executable's place.
  if (tool.processes->ownsExecutable != nullptr) return stopByFolder(platform, tool, names);

  std::string path = platform.runHiddenPS(fillPSScript(kStopAndReport, names));
  if (!path.empty()) {
    saveExePathCache(platform, id, path);
    pauseAfterStop(platform);
    return path;
  }
  // Processes that hide their path (other users, elevated) were stopped
  // without a report, or survived the stop: look again.
  if (platform.runHiddenPS(fillPSScript(kCheckRunning, names)) != "running") return "";
  (void)platform.runHiddenPS(fillPSScript(kStopOnly, names));  // the last attempt; the write goes on either way
  pauseAfterStop(platform);
  return "";
}

}  // namespace qv
