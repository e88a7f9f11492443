#include "configurator/writers/writers.h"

#include "engine_fixture.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::EngineFixture;
using testing::readFile;

class ClaudeCLIWriterTest : public EngineFixture {
 protected:
  fs::path file() const { return home_.path() / ".claude" / "settings.json"; }
  Status write(const std::string& modelName, std::vector<std::string> models) {
    return configureClaudeCLI(WriterInput{platform_, file().string(), "https://relay.example", "sk-key", modelName,
                                          std::move(models)});
  }
  Json written() const { return Json::parse(readFile(file())); }
};

TEST_F(ClaudeCLIWriterTest, FreshFileBytes) {
  ASSERT_TRUE(write("", {"deepseek-chat", "claude-sonnet-4-5", "gpt-5.4"}));
  EXPECT_EQ(readFile(file()),
            "{\n"
            "  \"env\": {\n"
            "    \"ANTHROPIC_AUTH_TOKEN\": \"sk-key\",\n"
            "    \"ANTHROPIC_BASE_URL\": \"https://relay.example\",\n"
            "    \"ANTHROPIC_DEFAULT_FABLE_MODEL\": \"claude-sonnet-4-5\",\n"
            "    \"ANTHROPIC_DEFAULT_FABLE_MODEL_NAME\": \"claude-sonnet-4-5\",\n"
            "    \"ANTHROPIC_DEFAULT_HAIKU_MODEL\": \"deepseek-chat\",\n"
            "    \"ANTHROPIC_DEFAULT_HAIKU_MODEL_NAME\": \"deepseek-chat\",\n"
            "    \"ANTHROPIC_DEFAULT_OPUS_MODEL\": \"gpt-5.4\",\n"
            "    \"ANTHROPIC_DEFAULT_OPUS_MODEL_NAME\": \"gpt-5.4\",\n"
            "    \"ANTHROPIC_DEFAULT_SONNET_MODEL\": \"claude-sonnet-4-5\",\n"
            "    \"ANTHROPIC_DEFAULT_SONNET_MODEL_NAME\": \"claude-sonnet-4-5\",\n"
            "    \"ANTHROPIC_MODEL\": \"claude-sonnet-4-5\",\n"
            "    \"CLAUDE_CODE_SUBAGENT_MODEL\": \"claude-sonnet-4-5\"\n"
            "  }\n"
            "}\n");
  EXPECT_FALSE(fs::exists(file().string() + ".bak"));
}

TEST_F(ClaudeCLIWriterTest, ModelNameFillsEverySlotAndOtherMembersSurvive) {
  home_.write(".claude/settings.json",
              R"({"ANTHROPIC_API_KEY":"top","permissions":{"allow":["Bash"]},"env":{"ANTHROPIC_API_KEY":"old","MY_VAR":"1"}})");
  const std::string before = readFile(file());
  ASSERT_TRUE(write("  my-model \t", {"a"}));
  auto doc = written();
  EXPECT_EQ(doc["ANTHROPIC_API_KEY"], "top");
  EXPECT_EQ(doc["permissions"]["allow"][0], "Bash");
  EXPECT_EQ(doc["env"]["MY_VAR"], "1");
  EXPECT_FALSE(doc["env"].contains("ANTHROPIC_API_KEY"));
  for (const char* m : {"ANTHROPIC_MODEL", "ANTHROPIC_DEFAULT_SONNET_MODEL", "ANTHROPIC_DEFAULT_SONNET_MODEL_NAME",
                        "ANTHROPIC_DEFAULT_OPUS_MODEL", "ANTHROPIC_DEFAULT_OPUS_MODEL_NAME",
                        "ANTHROPIC_DEFAULT_HAIKU_MODEL", "ANTHROPIC_DEFAULT_HAIKU_MODEL_NAME",
                        "ANTHROPIC_DEFAULT_FABLE_MODEL", "ANTHROPIC_DEFAULT_FABLE_MODEL_NAME",
                        "CLAUDE_CODE_SUBAGENT_MODEL"}) {
    EXPECT_EQ(doc["env"][m], "my-model") << m;
  }
  EXPECT_EQ(readFile(file().string() + ".bak"), before);
}

TEST_F(ClaudeCLIWriterTest, EnvThatIsNotAnObjectIsReplaced) {
  home_.write(".claude/settings.json", R"({"env":"text","theme":"dark"})");
  ASSERT_TRUE(write("m", {"a"}));
  auto doc = written();
  EXPECT_TRUE(doc["env"].is_object());
  EXPECT_EQ(doc["env"]["ANTHROPIC_AUTH_TOKEN"], "sk-key");
  EXPECT_EQ(doc["theme"], "dark");
}

TEST_F(ClaudeCLIWriterTest, EmptySonnetLeavesModelMembersAlone) {
  home_.write(".claude/settings.json", R"({"env":{"ANTHROPIC_MODEL":"mine","ANTHROPIC_BASE_URL":"old"}})");
  ASSERT_TRUE(write("", {"", "x-1"}));
  auto doc = written();
  EXPECT_EQ(doc["env"]["ANTHROPIC_MODEL"], "mine");
  EXPECT_EQ(doc["env"]["ANTHROPIC_BASE_URL"], "https://relay.example");
  EXPECT_EQ(doc["env"]["ANTHROPIC_AUTH_TOKEN"], "sk-key");
  EXPECT_FALSE(doc["env"].contains("ANTHROPIC_DEFAULT_OPUS_MODEL"));
}

TEST_F(ClaudeCLIWriterTest, BrokenFileIsKeptAsideAndRebuilt) {
  home_.write(".claude/settings.json", "{ broken");
  ASSERT_TRUE(write("m", {"a"}));
  EXPECT_EQ(written()["env"]["ANTHROPIC_MODEL"], "m");
  int broken = 0;
  for (const auto& e : fs::directory_iterator(file().parent_path())) {
    if (e.path().filename().string().starts_with("settings.json.broken-")) {
      ++broken;
      EXPECT_EQ(readFile(e.path()), "{ broken");
    }
  }
  EXPECT_EQ(broken, 1);
  EXPECT_EQ(readFile(file().string() + ".bak"), "{ broken");
}

TEST_F(ClaudeCLIWriterTest, WriteErrorIsReturned) {
  home_.write(".claude", "a file where the folder should be");
  auto r = write("m", {"a"});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find(".claude"), std::string::npos);
}

}  // namespace
}  // namespace qv
