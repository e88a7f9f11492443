#include <functional>

#include "configurator/uninstall_registry.h"
#include "engine_fixture.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::EngineFixture;

const std::string kUninstallCU = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::string kUninstallLM = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::string kUninstallWow = "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

class DetectTest : public EngineFixture {
 protected:
  bool installed(const std::string& id) {
    auto d = def(id);
    auto [path, custom] = engine_.resolveAppPath(d);
    return engine_.isAppInstalled(path, custom, d);
  }
};

TEST_F(DetectTest, NothingInstalledInAnEmptyHome) {
  for (const Tool* d : allTools()) EXPECT_FALSE(installed(d->ID)) << d->ID;
}

struct DetectCase {
  const char* name;
  const char* id;
  std::function<void(DetectTest&, testing::TempHome&)> setup;
  bool expected;
};

TEST_F(DetectTest, EachStepFindsItsTool) {
  // An executable: the system's suffix appended (".exe" on Windows).
  auto exe = [this](testing::TempHome& h, const std::string& rel) {
    auto p = h.write(rel + platform_.exeSuffix(), "#!/bin/sh\n");
    fs::permissions(p, fs::perms::owner_all);
  };
  const std::vector<DetectCase> cases = {
      {"command on PATH", "claude_cli", [&](auto&, auto& h) { exe(h, "bin/claude"); }, true},
      {"not executable on PATH", "claude_cli", [&](auto&, auto& h) { h.write("bin/claude", "x"); }, false},
      {"npm .cmd shim", "codebuddy", [&](auto&, auto& h) { h.write("AppData/Roaming/npm/codebuddy.cmd", "x"); }, true},
      {"npm .ps1 shim", "workbuddy", [&](auto&, auto& h) { h.write("AppData/Roaming/npm/workbuddy.ps1", "x"); }, true},
      {"npm bare shim", "qoder", [&](auto&, auto& h) { h.write("AppData/Roaming/npm/qoder", "x"); }, true},
      {"npm shim without APPDATA", "codebuddy",
       [&](auto&, auto& h) {
         h.write("AppData/Roaming/npm/codebuddy.cmd", "x");
         h.setEnv("APPDATA", std::nullopt);
       },
       false},
      {"~/.local/bin", "zcode", [&](auto&, auto& h) { exe(h, ".local/bin/zcode"); }, true},
      {"~/.local/bin without APPDATA", "zcode",
       [&](auto&, auto& h) {
         h.setEnv("APPDATA", std::nullopt);
         exe(h, ".local/bin/zcode");
       },
       true},
      {"~/.opencode/bin", "opencode", [&](auto&, auto& h) { exe(h, ".opencode/bin/opencode"); }, true},
      {"~/.bun/bin", "deepseek_harness", [&](auto&, auto& h) { exe(h, ".bun/bin/dsh"); }, true},
      {"program folder LOCALAPPDATA", "cherry_studio",
       [&](auto&, auto& h) { fs::create_directories(h.path() / "AppData/Local/Programs" / "Cherry Studio"); }, true},
      {"program folder ProgramFiles", "qoder",
       [&](auto&, auto& h) { fs::create_directories(h.path() / "Program Files" / "Qoder"); }, true},
      {"program folder ProgramFiles(x86)", "codebuddy",
       [&](auto&, auto& h) { fs::create_directories(h.path() / "Program Files (x86)" / "CodeBuddy CN"); }, true},
      {"program folder that is a file", "qoder", [&](auto&, auto& h) { h.write("Program Files/Qoder", "x"); }, false},
      {"dotted folder names are skipped", "opencode",
       [&](auto&, auto& h) { fs::create_directories(h.path() / "AppData/Local/Programs" / ".config/opencode"); }, false},
      {"dotted folder names are skipped (workbuddy)", "workbuddy",
       [&](auto&, auto& h) { fs::create_directories(h.path() / "AppData/Local/Programs" / ".workbuddy"); }, false},
      {"Store package Codex", "codex",
       [&](auto&, auto& h) { fs::create_directories(h.path() / "AppData" / "Local" / "Packages" / "OpenAI.Codex_2p2nqsd0c76g0"); },
       true},
      {"Store package ChatGPT", "codex",
       [&](auto&, auto& h) { fs::create_directories(h.path() / "AppData" / "Local" / "Packages" / "OpenAI.ChatGPT_abc"); }, true},
      {"Store package Claude for the desktop app", "claude_desktop",
       [&](auto&, auto& h) { fs::create_directories(h.path() / "AppData" / "Local" / "Packages" / "Claude_pzs8sxrjxfjjc"); }, true},
      {"Store package Claude for the CLI", "claude_cli",
       [&](auto&, auto& h) { fs::create_directories(h.path() / "AppData" / "Local" / "Packages" / "Claude_pzs8sxrjxfjjc"); }, true},
      {"Store package for another tool does not count", "qoder",
       [&](auto&, auto& h) { fs::create_directories(h.path() / "AppData" / "Local" / "Packages" / "Qoder_1"); }, false},
      {"VS Code extension for Codex", "codex",
       [&](auto&, auto& h) { fs::create_directories(h.path() / ".vscode" / "extensions" / "openai.chatgpt-0.4.1"); },
       true},
      {"Cursor extension for Claude Code", "claude_cli",
       [&](auto&, auto& h) {
         fs::create_directories(h.path() / ".cursor" / "extensions" / "anthropic.claude-code-2.0.1");
       },
       true},
      {"non-empty Claude Code settings", "claude_cli", [&](auto&, auto& h) { h.write(".claude/settings.json", "{}"); },
       true},
      {"empty Claude Code settings", "claude_cli", [&](auto&, auto& h) { h.write(".claude/settings.json", ""); },
       false},
      {"Codex settings alone do not count", "codex", [&](auto&, auto& h) { h.write(".codex/config.toml", "x"); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempHome caseHome;
    fs::create_directories(caseHome.path() / "bin");
    caseHome.setEnv("PATH", (caseHome.path() / "bin").string());
    c.setup(*this, caseHome);
    auto d = def(c.id);
    auto [path, custom] = engine_.resolveAppPath(d);
    EXPECT_EQ(engine_.isAppInstalled(path, custom, d), c.expected);
  }
}

TEST_F(DetectTest, CustomFileCountsOnlyWhenItExists) {
  ASSERT_TRUE(engine_.SetCustomPath("zcode", (home_.path() / "elsewhere" / "zc.json").string()));
  EXPECT_FALSE(installed("zcode"));
  home_.write("elsewhere/zc.json", "");
  EXPECT_TRUE(installed("zcode"));
  // The empty default settings file of Claude Code does not count, an
  // existing custom one does even when empty.
  home_.write(".claude/settings.json", "");
  EXPECT_FALSE(installed("claude_cli"));
  ASSERT_TRUE(engine_.SetCustomPath("claude_cli", (home_.path() / ".claude" / "settings.json").string()));
  EXPECT_TRUE(installed("claude_cli"));
}

TEST_F(DetectTest, ToolWithoutKeywordsNeverReadsTheRegistry) {
  EXPECT_FALSE(installed("claude_cli"));
  EXPECT_TRUE(platform_.registryReads().empty());
  EXPECT_FALSE(installed("qoder"));
  EXPECT_EQ(platform_.registryReads().size(), 3u);  // the three uninstall keys, none present
}

TEST_F(DetectTest, RegistryEntries) {
  auto app = home_.write("Apps/Claude/claude.exe", "x");
  struct Case {
    const char* name;
    std::map<std::string, std::string> values;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"quoted icon with index that exists", {{"DisplayName", "Claude"}, {"DisplayIcon", "\"" + app.string() + "\",0"}},
       true},
      {"icon that does not exist", {{"DisplayName", "Claude"}, {"DisplayIcon", "\"/nowhere/claude.exe\",0"}}, false},
      {"quoted location that exists",
       {{"DisplayName", "Anthropic Claude"}, {"InstallLocation", "\"" + app.parent_path().string() + "\""}},
       true},
      {"location that does not exist", {{"DisplayName", "Claude"}, {"InstallLocation", "/nowhere"}}, false},
      {"name only", {{"DisplayName", "Claude 1.0"}}, true},
      {"blank name only", {{"DisplayName", "  "}, {"DisplayIcon", "C:\\claude\\x.ico"}}, false},
      {"keyword only in the icon path (lower case)",
       {{"DisplayName", "Some Tool"}, {"DisplayIcon", home_.path().string() + "/Apps/Claude/claude.exe"}},
       true},
      {"no keyword", {{"DisplayName", "Other"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakePlatform platform;
    platform.addRegistryEntry(RegistryHive::LocalMachine, kUninstallWow, "{GUID}", c.values);
    EXPECT_EQ(detectInstalledViaRegistry(platform, {"Claude"}), c.expected);
  }
}

TEST_F(DetectTest, RegistryGoesOnPastAnEntryThatDoesNotCount) {
  platform_.addRegistryEntry(RegistryHive::CurrentUser, kUninstallCU, "stale",
                             {{"DisplayName", "ZCode"}, {"InstallLocation", "/gone"}});
  platform_.addRegistryEntry(RegistryHive::LocalMachine, kUninstallLM, "other", {{"DisplayName", "Unrelated"}});
  platform_.addRegistryEntry(RegistryHive::LocalMachine, kUninstallLM, "good", {{"DisplayName", "zcode 2"}});
  EXPECT_TRUE(installed("zcode"));
  EXPECT_FALSE(detectInstalledViaRegistry(platform_, {}));
  EXPECT_FALSE(detectInstalledViaRegistry(platform_, {""}));
}

}  // namespace
}  // namespace qv
