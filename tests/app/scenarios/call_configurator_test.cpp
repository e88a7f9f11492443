// The configurator's bound operations through the real executable, in a
// temporary home where the session holds a key and the relay is a fake.
#include <gtest/gtest.h>

#include <regex>

#include "testing/fake_relay.h"
#include "support/json.h"
#include "testing/run_program.h"
#include "testing/temp_home.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

const std::string kKey = "sk-e2e-configurator-0001";

class CallConfiguratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home.path() / "bin");
    home.setEnv("PATH", (home.path() / "bin").string());  // nothing of the real machine counts as installed
    useSession(relay.origin() + "/v1/");
  }

  void useSession(const std::string& baseURL, const std::string& key = kKey) {
    home.write(home.dataDir() / "session.json",
               encodeJSON(Json{{"base_url", baseURL}, {"mode", "key"}, {"selected_key", key}}, {.indent = 2}));
  }

  void installClaudeCode() {
    auto p = home.write(fs::path("bin") / "claude", "#!/bin/sh\n");
    fs::permissions(p, fs::perms::owner_all);
  }

  fs::path settings() const { return home.path() / ".claude" / "settings.json"; }

  TempHome home;
  FakeRelay relay;
};

TEST_F(CallConfiguratorTest, ConfigureClaudeCodeKeepsTheUsersMembers) {
  relay.replyModels({"claude-haiku-4-5", "claude-opus-4-1", "claude-sonnet-4-5"});
  installClaudeCode();
  const std::string before = "{\"env\":{\"ANTHROPIC_API_KEY\":\"old\",\"KEEP\":\"1\"},\"model\":\"opus\"}";
  home.write(".claude/settings.json", before);

  auto run = callAssistant("ConfigureApp", R"(["claude_cli","",false])");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto status = parseJSON(run.out);
  ASSERT_TRUE(status) << run.out;
  EXPECT_EQ((*status)["check_status"], "ok");
  EXPECT_EQ((*status)["check_message"], "自检通过：当前令牌已正确写入配置文件");
  EXPECT_EQ((*status)["config_path"], "~/.claude/settings.json");

  EXPECT_EQ(readFile(settings()),
            "{\n"
            "  \"env\": {\n"
            "    \"ANTHROPIC_AUTH_TOKEN\": \"" + kKey + "\",\n"
            "    \"ANTHROPIC_BASE_URL\": \"" + relay.origin() + "\",\n"
            "    \"ANTHROPIC_DEFAULT_FABLE_MODEL\": \"claude-opus-4-1\",\n"
            "    \"ANTHROPIC_DEFAULT_FABLE_MODEL_NAME\": \"claude-opus-4-1\",\n"
            "    \"ANTHROPIC_DEFAULT_HAIKU_MODEL\": \"claude-haiku-4-5\",\n"
            "    \"ANTHROPIC_DEFAULT_HAIKU_MODEL_NAME\": \"claude-haiku-4-5\",\n"
            "    \"ANTHROPIC_DEFAULT_OPUS_MODEL\": \"claude-opus-4-1\",\n"
            "    \"ANTHROPIC_DEFAULT_OPUS_MODEL_NAME\": \"claude-opus-4-1\",\n"
            "    \"ANTHROPIC_DEFAULT_SONNET_MODEL\": \"claude-sonnet-4-5\",\n"
            "    \"ANTHROPIC_DEFAULT_SONNET_MODEL_NAME\": \"claude-sonnet-4-5\",\n"
            "    \"ANTHROPIC_MODEL\": \"claude-sonnet-4-5\",\n"
            "    \"CLAUDE_CODE_SUBAGENT_MODEL\": \"claude-sonnet-4-5\",\n"
            "    \"KEEP\": \"1\"\n"
            "  },\n"
            "  \"model\": \"opus\"\n"
            "}\n");
  EXPECT_EQ(readFile(settings().string() + ".bak"), before);
  ASSERT_GE(relay.requestCount(), 1u);
  EXPECT_EQ(relay.requests().back().header("Authorization"), "Bearer " + kKey);
}

TEST_F(CallConfiguratorTest, ModelNameAndRestartOfACommandLineTool) {
  // No model list from the relay: the defaults are used; the chosen name wins.
  installClaudeCode();
  auto run = callAssistant("ConfigureApp", R"(["claude_cli"," my-model ",true])");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto doc = parseJSON(readFile(settings()));
  ASSERT_TRUE(doc);
  EXPECT_EQ((*doc)["env"]["ANTHROPIC_DEFAULT_HAIKU_MODEL"], "my-model");
}

TEST_F(CallConfiguratorTest, UnreachableRelayStillConfiguresWithDefaultModels) {
  installClaudeCode();
  relay.stop();
  auto run = callAssistant("ConfigureApp", R"(["claude_cli","",false])");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto doc = parseJSON(readFile(settings()));
  ASSERT_TRUE(doc);
  EXPECT_EQ((*doc)["env"]["ANTHROPIC_DEFAULT_OPUS_MODEL"], "gpt-5.4");
  EXPECT_EQ((*doc)["env"]["ANTHROPIC_DEFAULT_HAIKU_MODEL"], "deepseek-chat");
}

TEST_F(CallConfiguratorTest, NotInstalledToolIsRefusedAndNothingWritten) {
  auto run = callAssistant("ConfigureApp", R"(["claude_cli","",false])");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("未检测到本机安装 Claude CLI，已拦截写入；如已安装到自定义位置请先点「选择文件」"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(home.path() / ".claude"));

  run = callAssistant("ConfigureApp", R"(["no_such_tool","",false])");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("不支持的应用: no_such_tool"), std::string::npos) << run.err;
}

TEST_F(CallConfiguratorTest, BrokenSettingsAreKeptAsideAndRebuilt) {
  installClaudeCode();
  home.write(".claude/settings.json", "{\"env\": [broken");
  auto run = callAssistant("ConfigureApp", R"(["claude_cli","",false])");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> broken;
  for (const auto& e : fs::directory_iterator(settings().parent_path())) {
    auto name = e.path().filename().string();
    if (name.starts_with("settings.json.broken-")) broken.push_back(name);
  }
  ASSERT_EQ(broken.size(), 1u);
  EXPECT_EQ(readFile(settings().parent_path() / broken[0]), "{\"env\": [broken");
  auto doc = parseJSON(readFile(settings()));
  ASSERT_TRUE(doc);
  EXPECT_EQ((*doc)["env"]["ANTHROPIC_AUTH_TOKEN"], kKey);
}

TEST_F(CallConfiguratorTest, ScanAppsListsTenToolsInOrder) {
  installClaudeCode();
  auto run = callAssistant("ScanApps");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto list = parseJSON(run.out);
  ASSERT_TRUE(list && list->is_array()) << run.out;
  std::vector<std::string> ids;
  for (const auto& s : *list) ids.push_back(s["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"deepseek_harness", "workbuddy", "codebuddy", "claude_cli", "claude_desktop",
                                           "codex", "cherry_studio", "opencode", "zcode", "qoder"}));
  // Members in the record's order.
  EXPECT_NE(run.out.find("{\"id\":\"claude_cli\",\"name\":\"Claude CLI\",\"category\":\"终端编程\",\"description\":"),
            std::string::npos);
  EXPECT_NE(run.out.find("\"config_path\":\"~/.claude/settings.json\",\"exists\":false,\"detected\":true,"
                         "\"check_status\":\"missing\",\"check_message\":\"已检测到软件，配置文件尚未生成，点击「配置」"
                         "将自动创建\",\"default_checked\":false,\"support_model\":true,\"can_restart\":false,"
                         "\"default_model\":\"claude-sonnet-4-5\",\"takes_model_choice\":true,\"logo\":\"claude\"}"),
            std::string::npos)
      << run.out;
}

TEST_F(CallConfiguratorTest, CheckAndChooseWithoutAWindow) {
  installClaudeCode();
  auto run = callAssistant("CheckApp", R"(["claude_cli"])");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // No window: the dialog answers nothing, the status comes back unchanged.
  auto chosen = callAssistant("ChooseAppConfigFile", R"(["claude_cli"])");
  ASSERT_EQ(chosen.exitCode, 0) << chosen.err;
  EXPECT_EQ(chosen.out, run.out);
  EXPECT_FALSE(fs::exists(home.dataDir() / "app_paths.json"));

  auto unknown = callAssistant("CheckApp", R"(["nope"])");
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_NE(unknown.err.find("未知应用 ID: nope"), std::string::npos);
}

TEST_F(CallConfiguratorTest, DiagnosticReport) {
  useSession("https://relay.example");
  installClaudeCode();
  auto run = callAssistant("BuildDiagnosticReport");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto text = parseJSON(run.out);
  ASSERT_TRUE(text && text->is_string()) << run.out;
  const std::string report = *text;
  EXPECT_TRUE(std::regex_search(report, std::regex("^=== QorvaneAI小助理 诊断报告 \\(\\d{4}-\\d{2}-\\d{2} "
                                                   "\\d{2}:\\d{2}:\\d{2}\\) ===\n系统环境: [a-z0-9]+/[a-z0-9]+\n")))
      << report;
  EXPECT_NE(report.find("目标站点: https://relay.example\n当前令牌: sk-e2e-••••0001\n\n- [DeepSeek Harness] "
                        "(deepseek_harness) | 已安装:false\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("- [Claude CLI] (claude_cli) | 已安装:true\n  路径: ~/.claude/settings.json (存在:false)\n  "
                        "自检: missing - 已检测到软件，配置文件尚未生成，点击「配置」将自动创建\n"),
            std::string::npos);
  EXPECT_TRUE(report.ends_with("\n"));
}

TEST_F(CallConfiguratorTest, RestartMessages) {
  auto cli = callAssistant("RestartApp", R"(["opencode"])");
  EXPECT_EQ(cli.exitCode, 1);
  EXPECT_NE(cli.err.find("该工具为命令行工具，重开终端窗口即可生效"), std::string::npos) << cli.err;
  auto none = callAssistant("RestartApp", R"(["zcode"])");
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.err.find("未找到可自动拉起的程序入口，请手动重新打开软件"), std::string::npos) << none.err;
}

TEST_F(CallConfiguratorTest, ConnectionTestThroughTheCommandLine) {
  relay.replyModels({"claude-sonnet-4-5"});
  relay.replyStreamedAnswer("/v1/messages");
  installClaudeCode();
  ASSERT_EQ(callAssistant("ConfigureApp", R"(["claude_cli","",false])").exitCode, 0);

  auto one = callAssistant("TestAppConnection", R"(["claude_cli"])");
  ASSERT_EQ(one.exitCode, 0) << one.err;
  auto result = parseJSON(one.out);
  ASSERT_TRUE(result) << one.out;
  EXPECT_EQ((*result)["status"], "ok");
  EXPECT_EQ((*result)["model"], "claude-sonnet-4-5");
  EXPECT_EQ(relay.requests().back().header("Authorization"), "Bearer " + kKey);

  auto all = callAssistant("TestAllConnections");
  ASSERT_EQ(all.exitCode, 0) << all.err;
  auto list = parseJSON(all.out);
  ASSERT_TRUE(list && list->is_array()) << all.out;
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0]["id"], "claude_cli");

  auto unknown = callAssistant("TestAppConnection", R"(["nope"])");
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_NE(unknown.err.find("未知应用 ID: nope"), std::string::npos) << unknown.err;
}

}  // namespace
}  // namespace qv::testing
