#include <gtest/gtest.h>

#include "configurator/formats/toml_writer.h"
#include "configurator/writers/writers.h"
#include "testing/fake_platform.h"
#include "support/json.h"
#include "testing/temp_home.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::readFile;

const std::vector<std::string> kDefaultModels = {"deepseek-chat", "claude-sonnet-4-5", "gpt-5.4"};

class CodexWriterTest : public ::testing::Test {
 protected:
  fs::path dir() const { return home_.path() / ".codex"; }
  fs::path config() const { return dir() / "config.toml"; }

  // An empty path stands for the usual config.toml; the side files follow whichever path is used.
  Status run(std::vector<std::string> models = kDefaultModels, std::string modelName = "",
             const fs::path& path = {}) {
    return configureCodex(WriterInput{platform_, (path.empty() ? config() : path).string(),
                                      "https://relay.example.com/v1", "sk-new", std::move(modelName),
                                      std::move(models)});
  }

  std::vector<std::string> filesIn(const fs::path& d) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(d)) names.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted to make the list
    // comparisons stable.
    std::sort(names.begin(), names.end());
    return names;
  }

  // A codex command on the search path that reports `version`.
  void installCodex(const std::string& version) {
    auto exe = home_.write(fs::path("bin") / ("codex" + platform_.exeSuffix()), "#!/bin/sh\n");
    fs::permissions(exe, fs::perms::owner_all);
    home_.setEnv("PATH", (home_.path() / "bin").string());
    platform_.answerPSWhen("--version", version);
  }

  testing::TempHome home_;
  testing::FakePlatform platform_;
};

TEST_F(CodexWriterTest, FreshMachineGetsThreeFiles) {
  ASSERT_TRUE(run());
  // Top-level keys must come before the first table header, because TOML assigns a key after a
  // header to that table. Single quotes make literal strings, in which a backslash in the
  // catalogue path needs no escaping.
  EXPECT_EQ(readFile(config()),
            "model = 'gpt-5.4'\n"
            "model_catalog_json = '" + (dir() / "qorvane-model-catalog.json").string() + "'\n"
            "model_provider = 'qorvane'\n"
            "\n"
            "[model_providers.qorvane]\n"
            "base_url = 'https://relay.example.com/v1'\n"
            "name = 'QorvaneAPI'\n"
            "requires_openai_auth = true\n"
            "wire_api = 'responses'\n");
  EXPECT_EQ(readFile(dir() / "auth.json"), "{\n  \"OPENAI_API_KEY\": \"sk-new\"\n}\n");
  EXPECT_EQ(filesIn(dir()), (std::vector<std::string>{"auth.json", "config.toml", "qorvane-model-catalog.json"}));

  auto catalogue = parseJSON(readFile(dir() / "qorvane-model-catalog.json"));
  ASSERT_TRUE(catalogue.has_value());
  const auto& models = (*catalogue)["models"];
  ASSERT_EQ(models.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(models[i]["slug"], kDefaultModels[i]);
    // The priority is the position in the list, so the catalogue keeps the order in which the
    // models were given.
    EXPECT_EQ(models[i]["priority"], i);
  }
}

TEST_F(CodexWriterTest, CatalogueEntryHasEveryMember) {
  installCodex("codex-cli 0.177.4");
  ASSERT_TRUE(run({"m1"}));
  EXPECT_EQ(readFile(dir() / "qorvane-model-catalog.json"),
            R"({
  "models": [
    {
      "additional_speed_tiers": [],
      "availability_nux": null,
      "base_instructions": "You are Codex, a coding agent. You and the user share the same workspace and collaborate to achieve the user's goals.",
      "context_window": 1000000,
      "default_reasoning_level": "medium",
      "default_reasoning_summary": "none",
      "description": "m1",
      "display_name": "m1",
      "effective_context_window_percent": 95,
      "experimental_supported_tools": [],
      "input_modalities": [
        "text",
        "image"
      ],
      "max_context_window": 1000000,
      "priority": 0,
      "service_tiers": [],
      "shell_type": "shell_command",
      "slug": "m1",
      "support_verbosity": false,
      "supported_in_api": true,
      "supported_reasoning_levels": [
        {
          "description": "轻度思考，最快",
          "effort": "low"
        },
        {
          "description": "中等思考",
          "effort": "medium"
        },
        {
          "description": "深入思考",
          "effort": "high"
        },
        {
          "description": "极高，适合复杂任务",
          "effort": "xhigh"
        },
        {
          "description": "最强推理，也最慢",
          "effort": "ultra"
        }
      ],
      "supports_image_detail_original": false,
      "supports_parallel_tool_calls": true,
      "supports_reasoning_summaries": true,
      "supports_search_tool": false,
      "truncation_policy": {
        "limit": 10000,
        "mode": "bytes"
      },
      "upgrade": null,
      "visibility": "list"
    }
  ]
}
)");
}

// An older Codex refuses a catalogue that names "ultra": it is listed only
// for a version measured to accept it.
TEST_F(CodexWriterTest, UltraOnlyForACodexThatReadsIt) {
  struct Case {
    const char* version;  // nullptr: no codex command found
    bool ultra;
  } cases[] = {
      {nullptr, false},
      {"", false},
      {"codex-cli 0.176.9", false},
      {"codex-cli 0.177.0", true},
      {"codex-cli 0.177.4\n", true},
      {"codex-cli 1.2.0", true},
      {"something else", false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.version ? tc.version : "no codex");
    testing::TempHome home;
    testing::FakePlatform platform;
    fs::create_directories(home.path() / "bin");
    home.setEnv("PATH", (home.path() / "bin").string());
    if (tc.version) {
      auto exe = home.write(fs::path("bin") / ("codex" + platform.exeSuffix()), "#!/bin/sh\n");
      fs::permissions(exe, fs::perms::owner_all);
      platform.answerPSWhen("--version", tc.version);
    }
    ASSERT_TRUE(configureCodex(WriterInput{platform, (home.path() / ".codex" / "config.toml").string(),
                                           "https://relay.example.com/v1", "sk-new", "", {"m1"}}));
    auto catalogue = parseJSON(readFile(home.path() / ".codex" / "qorvane-model-catalog.json"));
    ASSERT_TRUE(catalogue.has_value());
    std::vector<std::string> efforts;
    for (const auto& level : (*catalogue)["models"][0]["supported_reasoning_levels"]) efforts.push_back(level["effort"]);
    std::vector<std::string> expected{"low", "medium", "high", "xhigh"};
    if (tc.ultra) expected.push_back("ultra");
    EXPECT_EQ(efforts, expected);
  }
}

TEST_F(CodexWriterTest, MergeKeepsTheUsersTablesAndReplacesOurs) {
  // The input mixes what a merge could lose: a comment, a key we overwrite, foreign tables, an old
  // table of ours and an array of tables whose order matters.
  const std::string before = R"(# my settings
model = "o3"
approval_policy = "on-request"

[model_providers.other]
name = "Other"
base_url = "https://other.example/v1"

[model_providers.qorvane]
name = "old"
extra_option = 1

[profiles.fast]
model = "gpt-5-mini"

[[mcp_list]]
name = "a"

[[mcp_list]]
name = "b"
args = ["x", "y's"]
)";
  testing::writeFile(config(), before);
  testing::writeFile(dir() / "auth.json", R"({"OPENAI_API_KEY":"sk-old","other":1})");
  ASSERT_TRUE(run());
  // The file is written anew from the parsed tree: keys are sorted, the comment is gone and
  // strings switch to single quotes. "y's" stays in double quotes because a literal string cannot
  // contain a single quote. The [[mcp_list]] items keep their order, "a" before "b".
  EXPECT_EQ(readFile(config()),
            "approval_policy = 'on-request'\n"
            "model = 'gpt-5.4'\n"
            "model_catalog_json = '" + (dir() / "qorvane-model-catalog.json").string() + "'\n"
            "model_provider = 'qorvane'\n"
            "\n"
            "[[mcp_list]]\n"
            "name = 'a'\n"
            "\n"
            "[[mcp_list]]\n"
            "args = ['x', \"y's\"]\n"
            "name = 'b'\n"
            "\n"
            "[model_providers.other]\n"
            "base_url = 'https://other.example/v1'\n"
            "name = 'Other'\n"
            "\n"
            "[model_providers.qorvane]\n"
            "base_url = 'https://relay.example.com/v1'\n"
            "name = 'QorvaneAPI'\n"
            "requires_openai_auth = true\n"
            "wire_api = 'responses'\n"
            "\n"
            "[profiles.fast]\n"
            "model = 'gpt-5-mini'\n");
  EXPECT_EQ(readFile(config().string() + ".bak"), before);
  // auth.json is replaced whole; the old one survives only in its ".bak".
  EXPECT_EQ(readFile(dir() / "auth.json"), "{\n  \"OPENAI_API_KEY\": \"sk-new\"\n}\n");
  EXPECT_EQ(readFile(dir() / "auth.json.bak"), R"({"OPENAI_API_KEY":"sk-old","other":1})");

  // What we wrote reads back with toml++ to the tree we meant.
  auto back = parseTOML(readFile(config()));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ((*back)["model_providers"]["other"]["name"].value<std::string>(), "Other");
  EXPECT_EQ((*back)["model_providers"]["qorvane"]["requires_openai_auth"].value<bool>(), true);
  // Our table is replaced as a whole and not merged, so a leftover option from an older table
  // disappears. In toml++ a missing node tests as false.
  EXPECT_FALSE((*back)["model_providers"]["qorvane"]["extra_option"]);
  EXPECT_EQ((*back)["mcp_list"][1]["args"][1].value<std::string>(), "y's");
}

TEST_F(CodexWriterTest, ModelProvidersThatIsNoTableIsReplaced) {
  // A text sits where the writer needs a table, although the file itself is valid TOML; the value
  // gives way to a table, without the file counting as broken input.
  testing::writeFile(config(), "model_providers = \"oops\"\n");
  ASSERT_TRUE(run());
  auto back = parseTOML(readFile(config()));
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE((*back)["model_providers"]["qorvane"].is_table());
}

TEST_F(CodexWriterTest, BrokenTomlIsKeptAsideAndRebuilt) {
  // The string is never closed, so the whole file fails to parse and nothing can be merged from
  // it.
  const std::string broken = "model = \"unterminated\n[x\n";
  testing::writeFile(config(), broken);
  ASSERT_TRUE(run());
  std::vector<std::string> brokenCopies;
  for (const auto& name : filesIn(dir()))
    if (name.starts_with("config.toml.broken-")) brokenCopies.push_back(name);
  ASSERT_EQ(brokenCopies.size(), 1u);
  // The name is the fixed prefix plus ten characters: 19 + 10 = 29.
  EXPECT_EQ(brokenCopies[0].size(), std::string("config.toml.broken-").size() + 10);
  EXPECT_EQ(readFile(dir() / brokenCopies[0]), broken);
  auto back = parseTOML(readFile(config()));
  ASSERT_TRUE(back.has_value());
  // A rebuilt file holds just our four top-level members; nothing from the damaged text is carried
  // over.
  EXPECT_EQ(back->size(), 4u);  // model, model_catalog_json, model_provider, model_providers
}

TEST_F(CodexWriterTest, BlankFileIsNoBrokenFile) {
  // Blanks and line breaks alone are an empty document, so no copy has to be put aside.
  testing::writeFile(config(), "  \n\t\n");
  ASSERT_TRUE(run());
  for (const auto& name : filesIn(dir())) EXPECT_FALSE(name.starts_with("config.toml.broken-")) << name;
}

TEST_F(CodexWriterTest, ModelChoice) {
  struct Case {
    std::vector<std::string> models;
    std::string modelName;
    std::string expected;
  };
  // A given name is trimmed and used even if the list lacks it. Without one, a keyword match beats
  // the position, so "my-codex" wins from second place over "x-1".
  const Case cases[] = {
      {kDefaultModels, "", "gpt-5.4"},                // "gpt" wins over list order
      {{"x-1", "my-codex", "deepseek-r"}, "", "my-codex"},
      {{"x-1", "y-2"}, "", "x-1"},                    // no keyword: first model
      {kDefaultModels, "  not-in-list  ", "not-in-list"},
  };
  // The config of the previous case stays on disk, so each pass also shows that an earlier choice
  // is overwritten.
  for (const auto& c : cases) {
    ASSERT_TRUE(run(c.models, c.modelName));
    auto back = parseTOML(readFile(config()));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ((*back)["model"].value<std::string>(), c.expected);
    auto catalogue = parseJSON(readFile(dir() / "qorvane-model-catalog.json"));
    // The catalogue follows the list alone: a chosen name outside the list adds no entry, so the
    // last case still has 3.
    EXPECT_EQ((*catalogue)["models"].size(), c.models.size());
  }
}

TEST_F(CodexWriterTest, UnchosenModelLeavesTheUsersModel) {
  testing::writeFile(config(), "model = 'mine'\n");
  // The only model is an empty text, so there is nothing to choose, and the "model" key is left
  // alone instead of being set to "".
  ASSERT_TRUE(run({""}));
  auto back = parseTOML(readFile(config()));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ((*back)["model"].value<std::string>(), "mine");
}

TEST_F(CodexWriterTest, CustomPathPutsSideFilesInItsFolder) {
  auto custom = home_.path() / "elsewhere" / "codex.toml";
  ASSERT_TRUE(run(kDefaultModels, "", custom));
  EXPECT_EQ(filesIn(custom.parent_path()),
            (std::vector<std::string>{"auth.json", "codex.toml", "qorvane-model-catalog.json"}));
  auto back = parseTOML(readFile(custom));
  ASSERT_TRUE(back.has_value());
  // The config must point to the catalogue next to it; a path into the default folder would name a
  // file that was not written.
  EXPECT_EQ((*back)["model_catalog_json"].value<std::string>(),
            (custom.parent_path() / "qorvane-model-catalog.json").string());
  // With a custom path the default folder is not even created.
  EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(CodexWriterTest, DuplicateModelsGiveDuplicateEntries) {
  ASSERT_TRUE(run({"a", "a"}));
  auto catalogue = parseJSON(readFile(dir() / "qorvane-model-catalog.json"));
  // Repeated ids are not merged; each one gets its own entry, with the priorities 0 and 1 from its
  // position.
  ASSERT_EQ((*catalogue)["models"].size(), 2u);
  EXPECT_EQ((*catalogue)["models"][0]["priority"], 0);
  EXPECT_EQ((*catalogue)["models"][1]["priority"], 1);
}

TEST_F(CodexWriterTest, CatalogueWriteFailureStopsBeforeTheConfig) {
  // A folder where the catalogue should go makes its rename fail.
  fs::create_directories(dir() / "qorvane-model-catalog.json" / "occupied");
  testing::writeFile(config(), "model = 'mine'\n");
  EXPECT_FALSE(run());
  // The config names the catalogue, so it may change only after the catalogue is in place. A
  // failure at that first step leaves the user's config as it was and creates no auth.json.
  EXPECT_EQ(readFile(config()), "model = 'mine'\n");
  EXPECT_FALSE(fs::exists(dir() / "auth.json"));
}

}  // namespace
}  // namespace qv
