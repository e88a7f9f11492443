#include "process/restart_app.h"

#include <filesystem>

#include "configurator/catalogue.h"
#include "configurator/uninstall_registry.h"
#include "support/utf8_path.h"
#include "process/ps_script.h"
#include "process/stop_app.h"
#include "support/strings.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

bool isFile(const fs::path& p) {
  // The error_code overloads keep a path that cannot be examined from throwing and ending the
  // whole search.
  std::error_code ec;
  return fs::exists(p, ec) && !fs::is_directory(p, ec);
}

// "<piece> -or <piece>" with every keyword (quotes doubled) in place of each %s.
std::string psCondition(const std::vector<std::string>& keywords, const std::string& piece) {
  // Keywords "A" and "B" with the piece "$_.Name -like '*%s*'" give "$_.Name -like '*A*' -or
  // $_.Name -like '*B*'".
  std::vector<std::string> parts;
  for (const auto& k : keywords) parts.push_back(replaceAll(piece, "%s", escapePSSingleQuoted(k)));
  return joinStrings(parts, " -or ");
}

// Looks at one shortcut per folder, the first that matches; when its target is gone, the search
// moves on to the next folder. The loop ends at the first target that exists, so at most one path
// is printed.
const std::string kShortcutSearch = R"PS(
$dirs = @(
  "$env:USERPROFILE\Desktop",
  "$env:PUBLIC\Desktop",
  "$env:APPDATA\Microsoft\Windows\Start Menu\Programs",
  "$env:ProgramData\Microsoft\Windows\Start Menu\Programs"
)
$sh = New-Object -ComObject WScript.Shell
foreach ($d in $dirs) {
  if (Test-Path $d) {
    $lnk = Get-ChildItem -Path $d -Filter *.lnk -Recurse -ErrorAction SilentlyContinue | Where-Object { %s } | Select-Object -First 1
    if ($lnk) {
      $target = $sh.CreateShortcut($lnk.FullName).TargetPath
      if ($target -and (Test-Path $target)) {
        Write-Output $target
        break
      }
    }
  }
}
)PS";

const std::string kStartAppsLaunch = R"PS(
$app = Get-StartApps | Where-Object { %s } | Select-Object -First 1
if ($app) {
    Start-Process "explorer.exe" ("shell:AppsFolder\" + $app.AppID)
    Write-Output "OK"
}
)PS";

bool launchAndCache(Platform& platform, const std::string& id, const std::string& path) {
  if (path.empty() || !launchIfValidExe(platform, path)) return false;
  saveExePathCache(platform, id, path);
  return true;
}

}  // namespace

bool launchIfValidExe(Platform& platform, const std::string& rawPath) {
  const std::string path = trimSpace(trimChars(rawPath, "\""));
  if (path.empty()) return false;
  // Store packages cannot be started by path; the Start menu route does it.
  const std::string lowered = replaceAll(toLowerASCII(path), "/", "\\");
  // Lower case and one kind of slash let this match however the path is spelled; the backslashes
  // on both sides demand a whole folder name.
  if (lowered.find("\\windowsapps\\") != std::string::npos) return false;
  if (!isFile(pathFromUTF8(path))) return false;
  return platform.startProgram(pathFromUTF8(path), {}).has_value();
}

std::string findExeFromRegistry(const Platform& platform, const std::vector<std::string>& keywords,
                                const std::vector<std::string>& processNames) {
  std::string found;
  findUninstallEntry(platform, keywords, [&](const UninstallEntry& entry) {
    const auto icon = uninstallIconPath(entry);
    // An icon may also be an .ico file or a library, which cannot be started.
    if (!icon.empty() && toLowerASCII(icon).ends_with(".exe") && isFile(pathFromUTF8(icon))) {
      found = icon;
      return true;
    }
    const auto location = uninstallLocation(entry);
    // Joined to an empty location, a name would be looked up in the current folder.
    if (location.empty()) return false;
    for (const auto& name : processNames) {
      const auto candidate = pathFromUTF8(location) / (name + platform.exeSuffix());
      if (isFile(candidate)) {
        found = pathToUTF8(candidate);
        return true;
      }
    }
    return false;
  });
  return found;
}

std::string findExeFromShortcuts(Platform& platform, const std::vector<std::string>& keywords) {
  if (keywords.empty()) return "";
  const auto condition = psCondition(keywords, "$_.Name -like '*%s*'");
  return trimSpace(platform.runHiddenPS(fillPSScript(kShortcutSearch, condition)));
}

bool launchViaStartApps(Platform& platform, const std::vector<std::string>& keywords) {
  if (keywords.empty()) return false;
  const auto condition = psCondition(keywords, "$_.Name -like '*%s*' -or $_.AppID -like '*%s*'");
  // The output may hold error text as well, so "OK" is searched for instead of compared.
  return platform.runHiddenPS(fillPSScript(kStartAppsLaunch, condition)).find("OK") != std::string::npos;
}

std::string findExeAcrossDrives(const Platform& platform, const std::vector<std::string>& processNames) {
  std::vector<fs::path> roots;
  if (auto local = envValue(platform, "LOCALAPPDATA")) roots.push_back(pathFromUTF8(*local) / "Programs");
  if (auto pf = envValue(platform, "ProgramFiles")) roots.push_back(pathFromUTF8(*pf));
  if (auto pf86 = envValue(platform, "ProgramFiles(x86)")) roots.push_back(pathFromUTF8(*pf86));
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    // The backslash matters: "C:" alone means the current folder of that drive.
    const fs::path drive = std::string(1, letter) + ":\\";
    std::error_code ec;
    if (!fs::is_directory(drive, ec)) continue;
    roots.push_back(drive);
    for (const char* sub : {"Program Files", "Programs", "Software", "Apps", "AI"}) roots.push_back(drive / sub);
  }
  const std::string suffix = platform.exeSuffix();
  for (const auto& root : roots) {
    for (const auto& name : processNames) {
      for (const auto& candidate : {root / name / (name + suffix), root / (name + suffix)}) {
        if (isFile(candidate)) return pathToUTF8(candidate);
      }
    }
  }
  return "";
}

Status RestartApp(Platform& platform, const Tool& tool) {
  if (!tool.processes) return fail(kCommandLineTool);
  return startStoppedApp(platform, tool, StopAppBeforeWrite(platform, tool));
}

Status startStoppedApp(Platform& platform, const Tool& tool, const std::string& runningPath) {
  if (!tool.processes) return fail(kCommandLineTool);
  const std::string& id = tool.ID;
  const ToolProcesses& spec = *tool.processes;
  if (launchIfValidExe(platform, runningPath)) return {};
  const auto cache = loadExePathCache(platform);
  if (auto it = cache.find(id); it != cache.end() && !it->second.empty() && launchIfValidExe(platform, it->second))
    return {};

  if (launchAndCache(platform, id, findExeFromRegistry(platform, spec.launchKeywords, spec.names))) return {};
  if (launchAndCache(platform, id, findExeFromShortcuts(platform, spec.launchKeywords))) return {};
  if (launchViaStartApps(platform, spec.launchKeywords)) return {};
  if (launchAndCache(platform, id, findExeAcrossDrives(platform, spec.names))) return {};
  return fail("未找到可自动拉起的程序入口，请手动重新打开软件");
}

}  // namespace qv
