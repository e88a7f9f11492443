/*
 * Ends a tool's processes by name and remembers where they ran from. StopAppBeforeWrite takes the
 * process names from the tool's spec, fills them into PowerShell scripts and learns what happened
 * only from the text these print. A reported path goes into the cache table under the tool's id,
 * so that it is still known once the tool is gone.
 */
#include "process/stop_app.h"

#include <chrono>
#include <thread>

#include "configurator/data_folder.h"
#include "configurator/process_table.h"
#include "process/ps_script.h"
#include "support/strings.h"

namespace qv {

namespace {

constexpr const char* kExeCacheFile = "app_exe_paths.json";

// Gives the stopped processes time to let go of their files.
void pauseAfterStop() { std::this_thread::sleep_for(std::chrono::milliseconds(600)); }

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

}  // namespace

std::map<std::string, std::string> loadExePathCache(const Platform& platform) {
  auto table = readDataTable(platform, kExeCacheFile);
  return table ? *table : std::map<std::string, std::string>{};
}

void saveExePathCache(const Platform& platform, const std::string& id, const std::string& path) {
  if (trimSpace(path).empty()) return;
  (void)updateDataTable(platform, kExeCacheFile, [&](std::map<std::string, std::string>& table) { table[id] = path; });
}

std::string StopAppBeforeWrite(Platform& platform, const std::string& id) {
  const auto spec = getProcessSpec(id);
  if (!spec.found || spec.processNames.empty()) return "";
  const std::string names = quotePSNames(spec.processNames);

  std::string path = platform.runHiddenPS(fillPSScript(kStopAndReport, names));
  // Empty text can mean that nothing ran, that no process gave its path or that PowerShell did not
  // run, so it settles nothing yet.
  if (!path.empty()) {
    saveExePathCache(platform, id, path);
    pauseAfterStop();
    return path;
  }
  // Processes that hide their path (other users, elevated) were stopped
  // without a report, or survived the stop: look again.
  if (platform.runHiddenPS(fillPSScript(kCheckRunning, names)) != "running") return "";
  (void)platform.runHiddenPS(fillPSScript(kStopOnly, names));
  pauseAfterStop();
  return "";
}

}  // namespace qv
