#include "configurator/formats/yaml_tree.h"
#include "writer_fixture.h"

namespace qv {
namespace {

using testing::readFile;
using testing::writeFile;

class DeepSeekHarnessWriterTest : public testing::WriterTest {
 protected:
  std::filesystem::path patch() const {
    return home_.path() / ".dsh" / "profiles" / "desktop" / "cordis.patch.yml";
  }
  std::filesystem::path credentials() const { return home_.path() / ".dsh" / ".credentials.yaml"; }
};

const char* const kFreshPatch = R"(-   config:
        providers:
            qvapi:
                api: openai-completions
                apiKeyEnv: QVAPI_API_KEY
                baseURL: https://relay.example.com/v1
                defaultInput:
                    - text
                    - image
                displayName: QorvaneAPI
                models:
                    -   contextWindow: 1000000
                        id: m1
                        input:
                            - text
                            - image
                        maxTokens: 32768
                        name: m1
                        reasoningEfforts:
                            high: high
                            low: low
                            medium: medium
                            'off': null
    id: llm-pi-ai
    name: '@deepseek-ai/dsh-llm-pi-ai'
-   config:
        model: m1
        provider: qvapi
    id: agent-default-model
    name: '@deepseek-ai/dsh-agent-default-model'
)";

TEST_F(DeepSeekHarnessWriterTest, FreshMachine) {
  ASSERT_TRUE(configureDeepSeekHarness(input(patch(), {"m1"})));
  EXPECT_EQ(readFile(credentials()), "refs:\n    QVAPI_API_KEY: sk-new\nversion: 1\n");
  EXPECT_EQ(readFile(patch()), kFreshPatch);
  EXPECT_EQ(filesIn(home_.path() / ".dsh"), (std::vector<std::string>{".credentials.yaml", "profiles"}));
  EXPECT_EQ(filesIn(patch().parent_path()), std::vector<std::string>{"cordis.patch.yml"});

  // The written text reads back as the tree we meant.
  auto back = parseYAML(readFile(patch()));
  ASSERT_TRUE(back.has_value());
  const auto& efforts =
      back->items[0].members.at("config").members.at("providers").members.at("qvapi").members.at("models").items[0].members.at(
          "reasoningEfforts");
  EXPECT_EQ(efforts.members.at("off").kind, YamlNode::Kind::Null);
  EXPECT_TRUE(back->items[0].members.at("name").isText("@deepseek-ai/dsh-llm-pi-ai"));
}

TEST_F(DeepSeekHarnessWriterTest, MergeKeepsTheUsersEntriesAndMembers) {
  writeFile(credentials(), "version: 3\nrefs:\n  OTHER_KEY: sk-other\n  QVAPI_API_KEY: sk-old\nextra: [1, 2]\n");
  const std::string before = R"(# user patch
- id: theme
  name: "@deepseek-ai/dsh-theme"
  config: {dark: yes}
- id: llm-pi-ai
  name: "@deepseek-ai/dsh-llm-pi-ai"
  config:
    timeout: 30
    providers:
      other:
        displayName: Other
      qvapi:
        stale: true
- id: agent-default-model
  config: plain text
- id: agent-default-model
  config:
    temperature: 0.2
    model: old
- id: 42
- name: no id
)";
  writeFile(patch(), before);
  ASSERT_TRUE(configureDeepSeekHarness(input(patch())));

  EXPECT_EQ(readFile(credentials()),
            "extra:\n    - 1\n    - 2\n"
            "refs:\n    OTHER_KEY: sk-other\n    QVAPI_API_KEY: sk-new\n"
            "version: 3\n");

  auto back = parseYAML(readFile(patch()));
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->items.size(), 6u);  // nothing appended
  const auto& theme = back->items[0];
  EXPECT_EQ(theme.members.at("config").members.at("dark").kind, YamlNode::Kind::Plain);
  const auto& llm = back->items[1].members.at("config");
  EXPECT_TRUE(llm.members.at("timeout").isText("30"));
  EXPECT_TRUE(llm.members.at("providers").members.at("other").members.at("displayName").isText("Other"));
  const auto& qvapi = llm.members.at("providers").members.at("qvapi");
  EXPECT_FALSE(qvapi.has("stale"));
  EXPECT_EQ(qvapi.members.at("models").items.size(), 3u);
  for (std::size_t i : {2u, 3u}) {
    const auto& config = back->items[i].members.at("config");
    EXPECT_TRUE(config.members.at("provider").isText("qvapi"));
    EXPECT_TRUE(config.members.at("model").isText("deepseek-chat"));  // first model, no keyword choice
  }
  EXPECT_TRUE(back->items[3].members.at("config").members.at("temperature").isText("0.2"));
  EXPECT_EQ(back->items[3].members.at("config").members.at("temperature").kind, YamlNode::Kind::Plain);
  EXPECT_EQ(readFile(patch().string() + ".bak"), before);
  EXPECT_EQ(brokenCopies(patch()), 0u);
}

TEST_F(DeepSeekHarnessWriterTest, PatchThatIsNoListOfMappingsIsKeptAside) {
  for (const std::string broken : {"id: llm-pi-ai\n", "- [unclosed\n", "- just text\n"}) {
    std::filesystem::remove_all(patch().parent_path());
    writeFile(patch(), broken);
    ASSERT_TRUE(configureDeepSeekHarness(input(patch(), {"m1"})));
    EXPECT_EQ(brokenCopies(patch()), 1u) << broken;
    EXPECT_EQ(readFile(patch()), kFreshPatch) << broken;
  }
}

TEST_F(DeepSeekHarnessWriterTest, EmptyOrNullPatchIsNoBrokenFile) {
  for (const std::string empty : {"", "  \n", "# only a comment\n", "~\n"}) {
    writeFile(patch(), empty);
    ASSERT_TRUE(configureDeepSeekHarness(input(patch(), {"m1"})));
    EXPECT_EQ(brokenCopies(patch()), 0u) << empty;
    EXPECT_EQ(readFile(patch()), kFreshPatch);
  }
}

TEST_F(DeepSeekHarnessWriterTest, DamagedCredentialsAreRebuiltSilently) {
  const std::string damaged = "refs: [unclosed\n";
  writeFile(credentials(), damaged);
  ASSERT_TRUE(configureDeepSeekHarness(input(patch())));
  EXPECT_EQ(readFile(credentials()), "refs:\n    QVAPI_API_KEY: sk-new\nversion: 1\n");
  EXPECT_EQ(readFile(credentials().string() + ".bak"), damaged);
  EXPECT_EQ(brokenCopies(credentials()), 0u);
}

TEST_F(DeepSeekHarnessWriterTest, KeysThatLookLikeOtherValuesStayTexts) {
  const std::pair<std::string, std::string> cases[] = {
      {"12345", "'12345'"}, {"yes", "'yes'"}, {"@key", "'@key'"}, {"a: b #c", "'a: b #c'"}, {"it's", "it's"},
  };
  for (const auto& [key, written] : cases) {
    auto in = input(patch());
    in.apiKey = key;
    ASSERT_TRUE(configureDeepSeekHarness(in));
    EXPECT_EQ(readFile(credentials()), "refs:\n    QVAPI_API_KEY: " + written + "\nversion: 1\n");
    auto back = parseYAML(readFile(credentials()));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->members.at("refs").members.at("QVAPI_API_KEY").scalar, key);
  }
}

TEST_F(DeepSeekHarnessWriterTest, CustomPathMovesOnlyThePatch) {
  auto custom = home_.path() / "elsewhere" / "patch.yml";
  ASSERT_TRUE(configureDeepSeekHarness(input(custom)));
  EXPECT_TRUE(std::filesystem::exists(custom));
  EXPECT_TRUE(std::filesystem::exists(credentials()));
  EXPECT_FALSE(std::filesystem::exists(patch()));
}

TEST_F(DeepSeekHarnessWriterTest, CredentialsWriteFailureLeavesThePatchAlone) {
  std::filesystem::create_directories(credentials());  // a folder where the file belongs
  writeFile(patch(), "- id: mine\n");
  EXPECT_FALSE(configureDeepSeekHarness(input(patch())));
  EXPECT_EQ(readFile(patch()), "- id: mine\n");
}

}  // namespace
}  // namespace qv
