// The tool writers end to end: the real executable configures each tool in a
// temporary home where the tool counts as installed and the session holds a
// key, then re-checks it; a key switch shows up in the scan.
#include <gtest/gtest.h>

#include <map>

#include "testing/cherry_database.h"
#include "testing/fake_relay.h"
#include "support/json.h"
#include "testing/run_program.h"
#include "testing/small_stack.h"
#include "testing/temp_home.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kRelayModels = {"gpt-5.4", "deepseek-v4-pro"};

// Each tool id with the file (under the home) in which its key lands.
const std::vector<std::pair<std::string, std::string>> kToolKeyFiles = {
    {"deepseek_harness", ".dsh/.credentials.yaml"},
    {"workbuddy", ".workbuddy/models.json"},
    {"codebuddy", ".codebuddy/models.json"},
    {"codex", ".codex/auth.json"},
    {"cherry_studio", "AppData/Roaming/CherryStudio/Data/cherrystudio.sqlite"},
    {"opencode", ".config/opencode/opencode.json"},
    {"zcode", ".zcode/v2/provider_config.json"},
    {"qoder", ".qoder-cn/settings.json"},
};

class CallWritersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    relay.replyModels(kRelayModels);
    useKey("sk-e2e-first");
    // Installed: a command in ~/.local/bin for the command-line tools, a
    // program folder for Cherry Studio, which also needs its database.
    for (const char* command : {"dsh", "workbuddy", "codebuddy", "codex", "opencode", "zcode", "qoder"})
      home.write(fs::path(".local") / "bin" / command, "");
    fs::create_directories(home.path() / "AppData" / "Local" / "Programs" / "CherryStudio");
    ASSERT_TRUE(createCherryDatabase(home.path() / "AppData" / "Roaming" / "CherryStudio" / "Data" / "cherrystudio.sqlite"));
  }

  void useKey(const std::string& key) {
    home.write(home.dataDir() / "session.json",
               encodeJSON(Json{{"base_url", relay.origin()}, {"mode", "key"}, {"selected_key", key}}, {.indent = 2}));
  }

  // The scan's statuses by tool id.
  std::map<std::string, Json> scan() {
    auto run = callAssistant("ScanApps");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::map<std::string, Json> byID;
    auto list = parseJSON(run.out);
    EXPECT_TRUE(list.has_value()) << run.out;
    if (list) {
      for (const auto& status : *list) byID[status["id"]] = status;
    }
    return byID;
  }

  TempHome home;
  FakeRelay relay;
};

TEST_F(CallWritersTest, EachToolIsConfiguredAndChecksOk) {
  for (const auto& [id, keyFile] : kToolKeyFiles) {
    auto run = callAssistant("ConfigureApp", R"([")" + id + R"(","",false])");
    ASSERT_EQ(run.exitCode, 0) << id << ": " << run.err;
    auto status = parseJSON(run.out);
    ASSERT_TRUE(status.has_value()) << run.out;
    EXPECT_EQ((*status)["id"], id);
    EXPECT_EQ((*status)["check_status"], "ok") << id << ": " << (*status)["check_message"];
    EXPECT_EQ((*status)["exists"], true) << id;
    EXPECT_EQ((*status)["detected"], true) << id;
    EXPECT_NE(home.read(keyFile).find("sk-e2e-first"), std::string::npos) << id;
  }
  // The relay's model list reached the writers.
  EXPECT_NE(home.read(".zcode/v2/provider_config.json").find("deepseek-v4-pro"), std::string::npos);
  EXPECT_NE(home.read(".codex/config.toml").find("model = 'gpt-5.4'"), std::string::npos);
  // OpenAI-style tools get the base with "/v1"; Cherry Studio the bare base.
  EXPECT_NE(home.read(".config/opencode/opencode.json").find(relay.origin() + "/v1\""), std::string::npos);

  auto statuses = scan();
  for (const auto& [id, keyFile] : kToolKeyFiles) EXPECT_EQ(statuses[id]["check_status"], "ok") << id;

  // Another key: every file holds some "sk-" key that is not the current
  // one. Codex's "config.toml" holds no key at all, so once its "auth.json"
  // no longer confirms, the general rule finds nothing there.
  useKey("sk-e2e-second");
  statuses = scan();
  for (const auto& [id, keyFile] : kToolKeyFiles) {
    if (id == "codex") {
      EXPECT_EQ(statuses[id]["check_status"], "unconfigured");
      EXPECT_EQ(statuses[id]["check_message"], "密钥没写进去：配置文件里暂未找到当前令牌");
    } else {
      EXPECT_EQ(statuses[id]["check_status"], "mismatch") << id;
      EXPECT_EQ(statuses[id]["check_message"], "密钥和当前令牌对不上：可能切换过令牌但未重新点击「配置」") << id;
    }
  }

  // Configuring again with the new key makes them ok again.
  for (const auto& [id, keyFile] : kToolKeyFiles) {
    auto run = callAssistant("ConfigureApp", R"([")" + id + R"(","",false])");
    ASSERT_EQ(run.exitCode, 0) << id << ": " << run.err;
    EXPECT_EQ(parseJSON(run.out).value()["check_status"], "ok") << id;
  }
}

// Cherry Studio 1.x has no database: the app's import link is offered
// instead, and the error says what the user does next.
TEST_F(CallWritersTest, CherryStudioWithoutItsDatabaseFails) {
  fs::remove(home.path() / "AppData" / "Roaming" / "CherryStudio" / "Data" / "cherrystudio.sqlite");
  auto run = callAssistant("ConfigureApp", R"(["cherry_studio","",false])");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err,
            "没有找到 Cherry Studio 2.x 的数据库（1.x 版本没有数据库）：已打开 Cherry Studio 自己的导入链接，"
            "请在 Cherry Studio 弹出的确认框里确认添加「QorvaneAPI」；或请先把 Cherry Studio 升级到 2.x，打开一次后再点「配置」");
}

// A user's JSON file nested far deeper than any reader accepts counts as
// damaged: it is kept aside as a broken copy and the tool is configured.
TEST_F(CallWritersTest, DeeplyNestedJSONFilesCountAsDamaged) {
  const std::string deep = nested(60000, R"({"a":)", "}");
  for (const auto& [id, file] : kToolKeyFiles) {
    if (!file.ends_with(".json") || id == "codex" || id == "zcode") continue;
    SCOPED_TRACE(id);
    home.write(file, deep);
    auto run = callAssistant("ConfigureApp", R"([")" + id + R"(","",false])");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(parseJSON(run.out).value()["check_status"], "ok");
    bool broken = false;
    for (const auto& e : fs::directory_iterator((home.path() / file).parent_path()))
      broken = broken || e.path().filename().string().starts_with(fs::path(file).filename().string() + ".broken-");
    EXPECT_TRUE(broken);
  }
}

}  // namespace
}  // namespace qv::testing
