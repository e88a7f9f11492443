#include "process/ps_script.h"
#include "process/restart_app.h"
#include "process/stop_app.h"
#include "support/json.h"

#include "configurator/engine_fixture.h"
#include "tools/tools.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::EngineFixture;
using testing::readFile;

// The scripts as PowerShell must receive them.
std::string stopAndReport(const std::string& names) {
  return "\n$procs = Get-Process -ErrorAction SilentlyContinue | Where-Object { @(" + names +
         ") -contains $_.ProcessName }\nif ($procs) {\n    $path = ($procs | Where-Object { $_.Path } | "
         "Select-Object -First 1).Path\n    $procs | Stop-Process -Force -ErrorAction SilentlyContinue\n    "
         "Write-Output $path\n}\n";
}
std::string checkRunning(const std::string& names) {
  return "if (Get-Process -ErrorAction SilentlyContinue | Where-Object { @(" + names +
         ") -contains $_.ProcessName }) { \"running\" }";
}
std::string stopOnly(const std::string& names) {
  return "Get-Process -ErrorAction SilentlyContinue | Where-Object { @(" + names +
         ") -contains $_.ProcessName } | Stop-Process -Force -ErrorAction SilentlyContinue";
}
std::string shortcutSearch(const std::string& condition) {
  return "\n$dirs = @(\n  \"$env:USERPROFILE\\Desktop\",\n  \"$env:PUBLIC\\Desktop\",\n  "
         "\"$env:APPDATA\\Microsoft\\Windows\\Start Menu\\Programs\",\n  \"$env:ProgramData\\Microsoft\\Windows\\Start "
         "Menu\\Programs\"\n)\n$sh = New-Object -ComObject WScript.Shell\nforeach ($d in $dirs) {\n  if (Test-Path $d) "
         "{\n    $lnk = Get-ChildItem -Path $d -Filter *.lnk -Recurse -ErrorAction SilentlyContinue | Where-Object { " +
         condition +
         " } | Select-Object -First 1\n    if ($lnk) {\n      $target = $sh.CreateShortcut($lnk.FullName).TargetPath\n  "
         "    if ($target -and (Test-Path $target)) {\n        Write-Output $target\n        break\n      }\n    }\n  "
         "}\n}\n";
}
std::string startApps(const std::string& condition) {
  return "\n$app = Get-StartApps | Where-Object { " + condition +
         " } | Select-Object -First 1\nif ($app) {\n    Start-Process \"explorer.exe\" (\"shell:AppsFolder\\\" + "
         "$app.AppID)\n    Write-Output \"OK\"\n}\n";
}

const std::string kStopMarker = "Write-Output $path";

using ProcessControlTest = EngineFixture;

TEST_F(ProcessControlTest, ProcessSpecs) {
  const auto& dsh = def("deepseek_harness").processes;
  ASSERT_TRUE(dsh.has_value());
  EXPECT_EQ(quotePSNames(dsh->names), "'DSH Desktop','DSH NEXT','DeepSeek Harness','dsh-desktop'");
  EXPECT_EQ(quotePSNames(def("codex").processes->names), "'ChatGPT','Codex'");
  EXPECT_EQ(def("codebuddy").processes->names, (std::vector<std::string>{"CodeBuddy CN", "CodeBuddy"}));
  EXPECT_FALSE(def("claude_cli").processes.has_value());
  EXPECT_FALSE(def("opencode").processes.has_value());
  EXPECT_EQ(findTool("CODEX"), nullptr);
  EXPECT_EQ(quotePSNames({"it's", "b"}), "'it''s','b'");
}

TEST_F(ProcessControlTest, CommandLineToolsNeverRunPowerShell) {
  for (const char* id : {"claude_cli", "opencode"}) EXPECT_EQ(StopAppBeforeWrite(platform_, def(id)), "");
  EXPECT_TRUE(platform_.psScripts().empty());
}

TEST_F(ProcessControlTest, StopReportsAndCachesTheExecutable) {
  platform_.queuePSOutput("C:\\Program Files\\Cherry Studio\\Cherry Studio.exe");
  EXPECT_EQ(StopAppBeforeWrite(platform_, def("cherry_studio")), "C:\\Program Files\\Cherry Studio\\Cherry Studio.exe");
  EXPECT_EQ(platform_.psScripts(), std::vector<std::string>{stopAndReport("'Cherry Studio','CherryStudio'")});
  EXPECT_EQ(readFile(home_.dataDir() / "app_exe_paths.json"),
            "{\n  \"cherry_studio\": \"C:\\\\Program Files\\\\Cherry Studio\\\\Cherry Studio.exe\"\n}");
}

// Codex's command-line program is codex.exe too: only the desktop app's
// processes are stopped, by id, and only its path is cached.
TEST_F(ProcessControlTest, CodexLeavesItsCommandLineProgramRunning) {
  const std::string npm = (home_.path() / "AppData" / "Roaming" / "npm" / "node_modules" / "@openai" / "codex" /
                           "vendor" / "codex.exe").string();
  const std::string bin = (home_.path() / ".local" / "bin" / "codex.exe").string();
  const std::string desktop = "C:\\Program Files\\WindowsApps\\OpenAI.Codex_1.0_x64__abc\\app\\Codex.exe";
  platform_.answerPSWhen("ForEach-Object", "11\t" + npm + "\n22\t" + bin + "\n33\t" + desktop + "\n44\t\n");
  EXPECT_EQ(StopAppBeforeWrite(platform_, def("codex")), desktop);
  const auto scripts = platform_.psScripts();
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_NE(scripts[0].find("@('ChatGPT','Codex') -contains $_.ProcessName"), std::string::npos);
  EXPECT_EQ(scripts[1], "Stop-Process -Id 33 -Force -ErrorAction SilentlyContinue");
  EXPECT_EQ(loadExePathCache(platform_)["codex"], desktop);
}

TEST_F(ProcessControlTest, StopWithoutPathChecksAgain) {
  const std::string names = "'DSH Desktop','DSH NEXT','DeepSeek Harness','dsh-desktop'";
  EXPECT_EQ(StopAppBeforeWrite(platform_, def("deepseek_harness")), "");
  EXPECT_EQ(platform_.psScripts(), (std::vector<std::string>{stopAndReport(names), checkRunning(names)}));

  testing::FakePlatform survivors;
  survivors.queuePSOutput("");
  survivors.queuePSOutput("running");
  EXPECT_EQ(StopAppBeforeWrite(survivors, def("zcode")), "");
  EXPECT_EQ(survivors.psScripts(),
            (std::vector<std::string>{stopAndReport("'ZCode'"), checkRunning("'ZCode'"), stopOnly("'ZCode'")}));
  EXPECT_FALSE(fs::exists(home_.dataDir() / "app_exe_paths.json"));
}

// A stop that ended something gives it time to let go of its files before
// the write; when nothing ran there is nothing to wait for.
TEST_F(ProcessControlTest, AStopPausesOnlyWhenItEndedSomething) {
  using std::chrono::milliseconds;
  struct Case {
    const char* what;
    std::vector<std::string> answers;  // the PowerShell runs' outputs, in order
    std::vector<milliseconds> pauses;
  };
  const std::vector<Case> cases = {
      {"stopped and reported its path", {"/apps/ZCode/ZCode"}, {milliseconds(600)}},
      {"nothing was running", {"", ""}, {}},
      {"survived the first stop", {"", "running", ""}, {milliseconds(600)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::FakePlatform platform;
    for (const auto& answer : c.answers) platform.queuePSOutput(answer);
    (void)StopAppBeforeWrite(platform, def("zcode"));
    EXPECT_EQ(platform.pauses(), c.pauses);
  }
}

TEST_F(ProcessControlTest, ExeCacheKeepsOtherEntries) {
  saveExePathCache(platform_, "zcode", "  ");
  EXPECT_FALSE(fs::exists(home_.dataDir() / "app_exe_paths.json"));
  saveExePathCache(platform_, "zcode", "/a/ZCode");
  saveExePathCache(platform_, "qoder", "/b/Qoder");
  saveExePathCache(platform_, "zcode", "/c/ZCode");
  EXPECT_EQ(loadExePathCache(platform_), (std::map<std::string, std::string>{{"qoder", "/b/Qoder"}, {"zcode", "/c/ZCode"}}));
  home_.write(".qorvane-ai-assistant/app_exe_paths.json", "null");
  EXPECT_TRUE(loadExePathCache(platform_).empty());
  home_.write(".qorvane-ai-assistant/app_exe_paths.json", "{oops");
  EXPECT_TRUE(loadExePathCache(platform_).empty());
}

TEST_F(ProcessControlTest, RestartOfACommandLineTool) {
  auto r = RestartApp(platform_, def("claude_cli"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "该工具为命令行工具，重开终端窗口即可生效");
  EXPECT_TRUE(platform_.psScripts().empty());
}

TEST_F(ProcessControlTest, RestartFromTheRunningProcessPath) {
  auto exe = home_.write("Apps/Qoder/Qoder.exe", "x");
  platform_.answerPSWhen(kStopMarker, exe.string());
  ASSERT_TRUE(RestartApp(platform_, def("qoder")));
  ASSERT_EQ(platform_.starts().size(), 1u);
  EXPECT_EQ(platform_.starts()[0].program, exe);
  EXPECT_TRUE(platform_.starts()[0].args.empty());
  EXPECT_EQ(loadExePathCache(platform_)["qoder"], exe.string());
}

TEST_F(ProcessControlTest, RestartFromTheCacheSearchesNothingElse) {
  auto exe = home_.write("Apps/ZCode/ZCode.exe", "x");
  saveExePathCache(platform_, "zcode", "\"" + exe.string() + "\"");
  ASSERT_TRUE(RestartApp(platform_, def("zcode")));
  ASSERT_EQ(platform_.starts().size(), 1u);
  EXPECT_EQ(platform_.starts()[0].program, exe);
  EXPECT_EQ(platform_.psScripts().size(), 2u);  // the stop step only
  EXPECT_TRUE(platform_.registryReads().empty());
}

TEST_F(ProcessControlTest, StoreEditionStartsThroughTheStartMenu) {
  const std::string store = "C:\\Program Files\\WindowsApps\\Claude_1.0_x64__abc\\app\\claude.exe";
  platform_.answerPSWhen("ForEach-Object", "4242\t" + store);
  platform_.answerPSWhen("Get-StartApps", "OK");
  ASSERT_TRUE(RestartApp(platform_, def("claude_desktop")));
  EXPECT_TRUE(platform_.starts().empty());
  const auto scripts = platform_.psScripts();
  EXPECT_EQ(scripts.back(), startApps("$_.Name -like '*Claude*' -or $_.AppID -like '*Claude*'"));
  EXPECT_EQ(scripts[scripts.size() - 2], shortcutSearch("$_.Name -like '*Claude*'"));
  EXPECT_EQ(loadExePathCache(platform_)["claude_desktop"], store);  // cached though refused
}

TEST_F(ProcessControlTest, RestartFromTheRegistry) {
  auto exe = home_.write("Apps/Cherry/Cherry Studio.exe", "x");
  platform_.addRegistryEntry(RegistryHive::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                             "cherry", {{"DisplayName", "Cherry Studio 1.2"}, {"DisplayIcon", "\"" + exe.string() + "\",0"}});
  ASSERT_TRUE(RestartApp(platform_, def("cherry_studio")));
  ASSERT_EQ(platform_.starts().size(), 1u);
  EXPECT_EQ(platform_.starts()[0].program, exe);
  EXPECT_EQ(loadExePathCache(platform_)["cherry_studio"], exe.string());
}

TEST_F(ProcessControlTest, RegistryLocationWithProcessName) {
  auto exe = home_.write("Apps/WB/WorkBuddy" + platform_.exeSuffix(), "x");
  platform_.addRegistryEntry(RegistryHive::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                             "wb", {{"DisplayName", "WorkBuddy"}, {"InstallLocation", "\"" + exe.parent_path().string() + "\""},
                                    {"DisplayIcon", exe.parent_path().string() + "/icon.ico"}});
  EXPECT_EQ(findExeFromRegistry(platform_, {"WorkBuddy"}, {"WorkBuddy"}), exe.string());
  EXPECT_EQ(findExeFromRegistry(platform_, {"Other"}, {"WorkBuddy"}), "");
}

TEST_F(ProcessControlTest, RestartFromAShortcut) {
  auto exe = home_.write("Apps/CB/CodeBuddy.exe", "x");
  platform_.answerPSWhen("CreateShortcut", exe.string());
  ASSERT_TRUE(RestartApp(platform_, def("codebuddy")));
  EXPECT_EQ(platform_.starts()[0].program, exe);
  EXPECT_EQ(loadExePathCache(platform_)["codebuddy"], exe.string());
  EXPECT_EQ(findExeFromShortcuts(platform_, {}), "");
  EXPECT_FALSE(launchViaStartApps(platform_, {}));
}

TEST_F(ProcessControlTest, KeywordQuotesAreDoubled) {
  (void)findExeFromShortcuts(platform_, {"it's", "b"});
  (void)launchViaStartApps(platform_, {"it's"});
  const auto scripts = platform_.psScripts();
  EXPECT_EQ(scripts[0], shortcutSearch("$_.Name -like '*it''s*' -or $_.Name -like '*b*'"));
  EXPECT_EQ(scripts[1], startApps("$_.Name -like '*it''s*' -or $_.AppID -like '*it''s*'"));
}

TEST_F(ProcessControlTest, RestartFromTheDriveScan) {
  auto exe = home_.write(fs::path("Program Files") / "ZCode" / ("ZCode" + platform_.exeSuffix()), "x");
  EXPECT_EQ(findExeAcrossDrives(platform_, {"ZCode"}), exe.string());
  ASSERT_TRUE(RestartApp(platform_, def("zcode")));
  EXPECT_EQ(platform_.starts()[0].program, exe);
  EXPECT_EQ(loadExePathCache(platform_)["zcode"], exe.string());
}

TEST_F(ProcessControlTest, NothingFoundOrNothingStarts) {
  auto r = RestartApp(platform_, def("workbuddy"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "未找到可自动拉起的程序入口，请手动重新打开软件");

  home_.write(fs::path("Program Files") / ("WorkBuddy" + platform_.exeSuffix()), "x");
  platform_.failStarts("denied");
  r = RestartApp(platform_, def("workbuddy"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "未找到可自动拉起的程序入口，请手动重新打开软件");
  EXPECT_FALSE(fs::exists(home_.dataDir() / "app_exe_paths.json"));
}

TEST_F(ProcessControlTest, LaunchRefusesFoldersAndMissingFiles) {
  fs::create_directories(home_.path() / "folder");
  EXPECT_FALSE(launchIfValidExe(platform_, (home_.path() / "folder").string()));
  EXPECT_FALSE(launchIfValidExe(platform_, (home_.path() / "missing").string()));
  EXPECT_FALSE(launchIfValidExe(platform_, " \"\" "));
  auto store = home_.write("WindowsApps/x.exe", "x");
  EXPECT_FALSE(launchIfValidExe(platform_, store.string()));
  auto ok = home_.write("ok.exe", "x");
  EXPECT_TRUE(launchIfValidExe(platform_, "\" " + ok.string() + " \""));
  EXPECT_EQ(platform_.starts().size(), 1u);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Claude Code's native program is also claude.exe: configuring Claude
// Desktop must stop only the processes in Claude Desktop's own folders and
// never remember another claude.exe as its executable.
TEST_F(ProcessControlTest, ClaudeDesktopStopsOnlyItsOwnFolders) {
  const std::string local = (home_.path() / "AppData" / "Local").string();
  const std::string desktop = local + "\\AnthropicClaude\\app-1.2.3\\claude.exe";
  const std::string store = "C:\\Program Files\\WindowsApps\\Claude_1.2.3.0_x64__pzs8sxrjxfjjc\\app\\claude.exe";
  const std::string cli = (home_.path() / ".local" / "bin" / "claude.exe").string();
  platform_.answerPSWhen("ForEach-Object", "101\t" + cli + "\r\n202\t" + desktop + "\r\n303\t\r\n404\t" +
                                               store + "\r\n505\tC:\\Users\\u\\AppData\\Roaming\\npm\\claude.exe");
  EXPECT_EQ(StopAppBeforeWrite(platform_, def("claude_desktop")), desktop);
  const auto scripts = platform_.psScripts();
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_NE(scripts[0].find("@('Claude') -contains $_.ProcessName"), std::string::npos);
  EXPECT_EQ(scripts[1], "Stop-Process -Id 202,404 -Force -ErrorAction SilentlyContinue");
  EXPECT_EQ(loadExePathCache(platform_)["claude_desktop"], desktop);
}

TEST_F(ProcessControlTest, ClaudeDesktopLeavesACommandLineClaudeAlone) {
  const std::string cli = (home_.path() / ".local" / "bin" / "claude.exe").string();
  platform_.answerPSWhen("ForEach-Object", "101\t" + cli + "\n303\t");
  EXPECT_EQ(StopAppBeforeWrite(platform_, def("claude_desktop")), "");
  EXPECT_EQ(platform_.psScripts().size(), 1u);  // nothing to stop
  EXPECT_FALSE(fs::exists(home_.dataDir() / "app_exe_paths.json"));
  saveExePathCache(platform_, "claude_desktop", cli);
  EXPECT_FALSE(fs::exists(home_.dataDir() / "app_exe_paths.json"));
}

// A command-line claude.exe that an earlier version cached is never started
// as Claude Desktop, and the entry goes with the next save.
TEST_F(ProcessControlTest, ACachedCommandLineClaudeIsNotRestarted) {
  auto cli = home_.write(".local/bin/claude.exe", "x");
  std::string quoted;
  appendJSONString(quoted, cli.string());
  home_.write(".qorvane-ai-assistant/app_exe_paths.json", "{\"claude_desktop\": " + quoted + ", \"zcode\": \"/z\"}");
  EXPECT_EQ(loadExePathCache(platform_), (std::map<std::string, std::string>{{"zcode", "/z"}}));
  auto r = RestartApp(platform_, def("claude_desktop"));
  EXPECT_FALSE(r);
  EXPECT_TRUE(platform_.starts().empty());
  saveExePathCache(platform_, "zcode", "/y");
  EXPECT_EQ(readFile(home_.dataDir() / "app_exe_paths.json"), "{\n  \"zcode\": \"/y\"\n}");
}

}  // namespace
}  // namespace qv
