#include <algorithm>

#include "configurator/first_state.h"
#include "tools/tools.h"
#include "engine_fixture.h"
#include "support/utf8_path.h"
#include "support/json.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::EngineFixture;
using testing::readFile;

TEST(NormalizeBaseURLTest, Cases) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://r.example/v1", "https://r.example"},
      {"https://r.example/v1///", "https://r.example"},
      {"  https://r.example/  ", "https://r.example"},
      {"https://r.example/V1", "https://r.example/V1"},
      {"https://r.example/api/v1", "https://r.example/api"},
      {"https://r.example/v1/v1", "https://r.example/v1"},
      {"https://r.example//v1", "https://r.example/"},
      {"/v1", ""},
      {"   ", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalizeBaseURL(in), out) << in;
}

TEST(WriterTableTest, UrlFormsOfTheWriters) {
  // Anthropic-style tools get the origin, OpenAI-style ones the origin + "/v1".
  const std::map<std::string, WriterURL> expected = {
      {"claude_cli", WriterURL::Base},          {"claude_desktop", WriterURL::Base},
      {"cherry_studio", WriterURL::Base},       {"codex", WriterURL::BaseWithV1},
      {"opencode", WriterURL::BaseWithV1},      {"codebuddy", WriterURL::BaseWithV1},
      {"workbuddy", WriterURL::BaseWithV1},     {"zcode", WriterURL::BaseWithV1},
      {"qoder", WriterURL::BaseWithV1},         {"deepseek_harness", WriterURL::BaseWithV1},
  };
  for (const auto& [id, form] : expected) {
    if (const Tool* w = findTool(id)) {
      EXPECT_EQ(w->url, form) << id;
    }
  }
  ASSERT_NE(findTool("claude_cli"), nullptr);
  EXPECT_NE(findTool("claude_cli")->write, nullptr);
  EXPECT_EQ(findTool("Claude_cli"), nullptr);
}

class ConfigureTest : public EngineFixture {
 protected:
  ConfigureRequest request(const std::string& id) {
    return {.AppID = id, .CustomPath = "", .BaseURL = "https://relay.example/v1/", .APIKey = "  sk-abc  ",
            .ModelName = "", .Models = {}};
  }
};

TEST_F(ConfigureTest, ClaudeCodeEndToEnd) {
  installCommand("claude");
  auto status = engine_.ConfigureApp(request("claude_cli"));
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->CheckStatus, "ok");
  EXPECT_EQ(status->ConfigPath, testing::shownPath("~/.claude/settings.json"));
  auto doc = Json::parse(readFile(home_.path() / ".claude" / "settings.json"));
  EXPECT_EQ(doc["env"]["ANTHROPIC_BASE_URL"], "https://relay.example");
  EXPECT_EQ(doc["env"]["ANTHROPIC_AUTH_TOKEN"], "sk-abc");
  // The default model list reached the writer.
  EXPECT_EQ(doc["env"]["ANTHROPIC_DEFAULT_OPUS_MODEL"], "gpt-5.4");
  EXPECT_EQ(doc["env"]["ANTHROPIC_DEFAULT_HAIKU_MODEL"], "deepseek-chat");
}

TEST_F(ConfigureTest, ModelsAndNameArePassedAsGiven) {
  installCommand("claude");
  auto r = request("claude_cli");
  r.Models = {"claude-opus-9", "x"};
  ASSERT_TRUE(engine_.ConfigureApp(r));
  auto doc = Json::parse(readFile(home_.path() / ".claude" / "settings.json"));
  EXPECT_EQ(doc["env"]["ANTHROPIC_DEFAULT_OPUS_MODEL"], "claude-opus-9");
  EXPECT_EQ(doc["env"]["ANTHROPIC_MODEL"], "claude-opus-9");  // "claude" keyword
}

TEST_F(ConfigureTest, Failures) {
  auto unknown = engine_.ConfigureApp(request("nope"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "不支持的应用: nope");

  auto r = request("claude_cli");
  r.BaseURL = "/v1";
  auto notInstalled = engine_.ConfigureApp(r);
  ASSERT_FALSE(notInstalled);
  EXPECT_EQ(notInstalled.error(), "未检测到本机安装 Claude CLI，已拦截写入；如已安装到自定义位置请先点「选择文件」");

  installCommand("claude");
  auto emptyURL = engine_.ConfigureApp(r);
  ASSERT_FALSE(emptyURL);
  EXPECT_EQ(emptyURL.error(), "接口地址和 API Key 不能为空");
  r = request("claude_cli");
  r.APIKey = " \t";
  auto emptyKey = engine_.ConfigureApp(r);
  ASSERT_FALSE(emptyKey);
  EXPECT_EQ(emptyKey.error(), "接口地址和 API Key 不能为空");
  EXPECT_FALSE(fs::exists(home_.path() / ".claude"));
}

TEST_F(ConfigureTest, CustomPathIsStoredEvenWhenTheToolIsMissing) {
  auto r = request("qoder");
  r.CustomPath = "  " + (home_.path() / "nowhere" / "settings.json").string() + " ";
  auto result = engine_.ConfigureApp(r);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "未检测到本机安装 Qoder，已拦截写入；如已安装到自定义位置请先点「选择文件」");
  std::string stored;
  appendJSONString(stored, pathToUTF8(home_.path() / "nowhere" / "settings.json"));
  EXPECT_EQ(readFile(home_.dataDir() / "app_paths.json"), "{\n  \"qoder\": " + stored + "\n}");
  EXPECT_FALSE(fs::exists(home_.path() / "nowhere"));
}

TEST_F(ConfigureTest, CustomPathIsWhereTheWriterWrites) {
  const auto custom = home_.write("elsewhere/claude.json", "{\"keep\":true}");
  auto r = request("claude_cli");
  r.CustomPath = custom.string();
  auto status = engine_.ConfigureApp(r);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->ConfigPath, testing::shownPath("~/elsewhere/claude.json"));
  auto doc = Json::parse(readFile(custom));
  EXPECT_EQ(doc["keep"], true);
  EXPECT_EQ(doc["env"]["ANTHROPIC_AUTH_TOKEN"], "sk-abc");
}

TEST_F(ConfigureTest, WriterErrorComesBackUnchanged) {
  installCommand("claude");
  fs::create_directories(home_.path() / ".claude" / "settings.json" / "x");  // a folder in the file's place
  auto r = engine_.ConfigureApp(request("claude_cli"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("rename ")) << r.error();
}

// A file the user marked read-only is theirs to keep: neither a configure
// nor an undo replaces it, and nothing beside it or in the record changes.
TEST_F(ConfigureTest, ReadOnlyFileIsNeverReplaced) {
  installCommand("claude");
  const auto dir = home_.path() / ".claude";
  const auto settings = home_.write(".claude/settings.json", "{\n  \"theme\": \"dark\"\n}\n");
  const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const std::string refusal = "配置文件是只读的：" + pathToUTF8(settings) + "，取消只读后重试";
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };

  fs::permissions(settings, readOnly);
  auto refused = engine_.ConfigureApp(request("claude_cli"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), refusal);
  EXPECT_EQ(readFile(settings), "{\n  \"theme\": \"dark\"\n}\n");
  EXPECT_EQ(fs::status(settings).permissions() & fs::perms::owner_write, fs::perms::none) << "still read-only";
  EXPECT_EQ(names(), std::vector<std::string>{"settings.json"}) << "no copy, backup or temporary file";
  EXPECT_FALSE(fs::exists(originalsFile(platform_))) << "nothing recorded";

  // Configured while writable, then marked read-only: the undo leaves it.
  fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(engine_.ConfigureApp(request("claude_cli")));
  const std::string configured = readFile(settings);
  const std::string record = readFile(originalsFile(platform_));
  fs::permissions(settings, readOnly);
  auto undo = engine_.RestoreApp("claude_cli", "sk-abc", "https://relay.example");
  ASSERT_FALSE(undo);
  EXPECT_EQ(undo.error(), refusal);
  EXPECT_EQ(readFile(settings), configured);
  EXPECT_EQ(readFile(originalsFile(platform_)), record);
  fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace qv
