#include "process/codex_cli.h"

#include <cctype>

#include "configurator/catalogue.h"
#include "support/utf8_path.h"
#include "process/ps_script.h"
#include "support/strings.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

constexpr ToolVersion kFirstWithUltra{0, 177, 0};

// Where the codex command is: the search path, then npm's global folder.
fs::path findCodexCommand(const Platform& platform) {
  if (auto found = platform.lookPath("codex"); !found.empty()) return found;
  if (auto roaming = envValue(platform, "APPDATA")) {
    const fs::path npm = pathFromUTF8(*roaming) / "npm" / "codex.cmd";
    std::error_code ec;
    if (fs::exists(npm, ec)) return npm;
  }
  return {};
}

// The running app server's executable (the native codex program), or ""
// when none runs.
const std::string kRunningAppServer = R"PS(
$p = Get-CimInstance Win32_Process -ErrorAction SilentlyContinue | Where-Object { $_.Name -like 'codex*' -and $_.CommandLine -like '*app-server*' -and $_.CommandLine -notlike '*daemon restart*' } | Select-Object -First 1
if ($p) { if ($p.ExecutablePath) { Write-Output $p.ExecutablePath } else { Write-Output 'running' } }
)PS";

}  // namespace

std::optional<ToolVersion> parseToolVersion(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i])) || (i > 0 && std::isdigit(static_cast<unsigned char>(text[i - 1]))))
      continue;
    int parts[3] = {0, 0, 0};
    int count = 0;
    std::size_t j = i;
    while (count < 3 && j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
      int value = 0;
      while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])) && value < 1000000)
        value = value * 10 + (text[j++] - '0');
      parts[count++] = value;
      if (j + 1 < text.size() && text[j] == '.' && std::isdigit(static_cast<unsigned char>(text[j + 1]))) ++j;
      else break;
    }
    if (count >= 2) return ToolVersion{parts[0], parts[1], parts[2]};
  }
  return std::nullopt;
}

std::optional<ToolVersion> installedCodexVersion(Platform& platform) {
  const fs::path codex = findCodexCommand(platform);
  if (codex.empty()) return std::nullopt;
  const std::string out =
      platform.runHiddenPS(fillPSScript("& '%s' --version", escapePSSingleQuoted(pathToUTF8(codex))));
  return parseToolVersion(out);
}

bool codexAcceptsUltra(Platform& platform) {
  auto version = installedCodexVersion(platform);
  return version && *version >= kFirstWithUltra;
}

AppServerRestart restartCodexAppServer(Platform& platform) {
  const std::string running = trimSpace(platform.runHiddenPS(kRunningAppServer));
  if (running.empty()) return AppServerRestart::NotRunning;
  fs::path program = running == "running" ? findCodexCommand(platform) : pathFromUTF8(running);
  if (program.empty()) return AppServerRestart::Failed;
  auto started = platform.startProgram(program, {"app-server", "daemon", "restart"});
  return started ? AppServerRestart::Restarted : AppServerRestart::Failed;
}

}  // namespace qv
