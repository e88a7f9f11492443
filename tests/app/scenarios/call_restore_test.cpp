// The undo through the real executable: configure Claude Code and Codex,
// let the user change their own settings, then "call RestoreApp".
#include <gtest/gtest.h>

#include "testing/fake_relay.h"
#include "support/json.h"
#include "testing/run_program.h"
#include "testing/temp_home.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

class CallRestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home.path() / "bin");
    home.setEnv("PATH", (home.path() / "bin").string());  // nothing of the real machine counts as installed
    for (const char* command : {"claude", "codex"}) {
      auto p = home.write(fs::path("bin") / command, "#!/bin/sh\n");
      fs::permissions(p, fs::perms::owner_all);
    }
    relay.replyModels({"claude-sonnet-4-5", "gpt-5.4"});
    home.write(home.dataDir() / "session.json",
               encodeJSON(Json{{"base_url", relay.origin()}, {"mode", "key"}, {"selected_key", "sk-e2e-undo-0001"}},
                          {.indent = 2}));
  }

  Json call(const std::string& op, const std::string& args) {
    auto run = callAssistant(op, args);
    EXPECT_EQ(run.exitCode, 0) << op << " " << args << ": " << run.err;
    auto parsed = parseJSON(run.out);
    EXPECT_TRUE(parsed.has_value()) << run.out;
    return parsed ? *parsed : Json();
  }

  TempHome home;
  FakeRelay relay;
};

TEST_F(CallRestoreTest, ClaudeCodeBackToTheUsersSettings) {
  const std::string mine = "{\n  \"env\": {\"ANTHROPIC_MODEL\": \"my-model\"},\n  \"permissions\": {\"allow\": []}\n}\n";
  home.write(".claude/settings.json", mine);

  auto configured = call("ConfigureApp", R"(["claude_cli","claude-sonnet-4-5",false])");
  EXPECT_EQ(configured["check_status"], "ok");
  EXPECT_EQ(configured["restore_files"], Json::array({"~/.claude/settings.json"}));

  // The user changes a setting of their own after the configure.
  auto edited = Json::parse(home.read(".claude/settings.json"));
  edited["permissions"]["allow"].push_back("Bash(ls)");
  home.write(".claude/settings.json", edited.dump(2));

  auto restored = call("RestoreApp", R"(["claude_cli",false])");
  EXPECT_EQ(restored["check_status"], "unconfigured");
  EXPECT_FALSE(restored.contains("restore_files"));
  auto expected = Json::parse(mine);
  expected["permissions"]["allow"].push_back("Bash(ls)");
  auto now = parseJSON(home.read(".claude/settings.json"));
  ASSERT_TRUE(now.has_value()) << home.read(".claude/settings.json");
  EXPECT_EQ(*now, expected);

  // The card no longer offers the undo, and the report says where the first
  // state is kept.
  for (const auto& status : call("ScanApps", "")) {
    EXPECT_FALSE(status.contains("restore_files")) << status["id"];
  }
  const std::string report = call("BuildDiagnosticReport", "").get<std::string>();
  EXPECT_NE(report.find("  原始状态: 已保留（记录 ~/.qorvane-ai-assistant/originals.json；副本 "
                            "~/.claude/settings.json.original）\n"),
            std::string::npos)
      << report;
}

TEST_F(CallRestoreTest, CodexFilesThatDidNotExistGo) {
  call("ConfigureApp", R"(["codex","gpt-5.4",false])");
  ASSERT_TRUE(fs::exists(home.path() / ".codex" / "auth.json"));

  auto restored = call("RestoreApp", R"(["codex",false])");
  EXPECT_EQ(restored["check_status"], "missing");
  for (const char* file : {"config.toml", "auth.json", "qorvane-model-catalog.json"}) {
    EXPECT_FALSE(fs::exists(home.path() / ".codex" / file)) << file;
  }
}

TEST_F(CallRestoreTest, NothingToUndo) {
  auto run = callAssistant("RestoreApp", R"(["codex",false])");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "没有可还原的内容：ChatGPT / Codex 尚未由本程序配置过");
  EXPECT_EQ(callAssistant("RestoreApp", R"(["codex"])").exitCode, 2);
}

}  // namespace
}  // namespace qv::testing
