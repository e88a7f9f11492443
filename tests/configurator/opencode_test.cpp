#include "writer_fixture.h"

namespace qv {
namespace {

using testing::readFile;
using testing::writeFile;

class OpenCodeWriterTest : public testing::WriterTest {
 protected:
  std::filesystem::path file() const { return home_.path() / ".config" / "opencode" / "opencode.json"; }
};

TEST_F(OpenCodeWriterTest, FreshMachine) {
  ASSERT_TRUE(configureOpenCode(input(file())));
  EXPECT_EQ(readFile(file()), R"({
  "$schema": "https://opencode.ai/config.json",
  "model": "qorvane/gpt-5.4",
  "provider": {
    "qorvane": {
      "models": {
        "claude-sonnet-4-5": {
          "name": "claude-sonnet-4-5"
        },
        "deepseek-chat": {
          "name": "deepseek-chat"
        },
        "gpt-5.4": {
          "name": "gpt-5.4"
        }
      },
      "name": "QorvaneAPI",
      "npm": "@ai-sdk/openai-compatible",
      "options": {
        "apiKey": "sk-new",
        "baseURL": "https://relay.example.com/v1"
      }
    }
  }
}
)");
  EXPECT_EQ(filesIn(file().parent_path()), std::vector<std::string>{"opencode.json"});
}

TEST_F(OpenCodeWriterTest, MergeKeepsTheUsersSchemaAndProviders) {
  const std::string before = R"({
  "$schema": "https://example.com/other.json",
  "theme": "dark",
  "provider": {
    "mine": {"name": "Mine"},
    "qorvane": {"name": "edited", "options": {"baseURL": "x", "timeout": 5}}
  }
})";
  writeFile(file(), before);
  ASSERT_TRUE(configureOpenCode(input(file(), {"a/b", "a/b", "v1.2"})));
  EXPECT_EQ(readFile(file()), R"({
  "$schema": "https://example.com/other.json",
  "model": "qorvane/a/b",
  "provider": {
    "mine": {
      "name": "Mine"
    },
    "qorvane": {
      "models": {
        "a/b": {
          "name": "a/b"
        },
        "v1.2": {
          "name": "v1.2"
        }
      },
      "name": "QorvaneAPI",
      "npm": "@ai-sdk/openai-compatible",
      "options": {
        "apiKey": "sk-new",
        "baseURL": "https://relay.example.com/v1"
      }
    }
  },
  "theme": "dark"
}
)");
  EXPECT_EQ(readFile(file().string() + ".bak"), before);
}

TEST_F(OpenCodeWriterTest, ProviderThatIsNoObjectIsReplaced) {
  writeFile(file(), R"({"provider": ["x"], "keep": 1})");
  ASSERT_TRUE(configureOpenCode(input(file())));
  auto doc = parseJSON(readFile(file()));
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ((*doc)["keep"], 1);
  EXPECT_EQ((*doc)["provider"].size(), 1u);
  EXPECT_EQ((*doc)["provider"]["qorvane"]["name"], "QorvaneAPI");
}

TEST_F(OpenCodeWriterTest, DamagedFileIsKeptAsideAndRebuilt) {
  writeFile(file(), "{ not json");
  ASSERT_TRUE(configureOpenCode(input(file())));
  EXPECT_EQ(brokenCopies(file()), 1u);
  auto doc = parseJSON(readFile(file()));
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->size(), 3u);
  EXPECT_TRUE(doc->contains("$schema"));
}

// The default model decides where OpenCode's UI and `opencode run` send:
// a user's earlier default of another provider would keep them off the relay.
TEST_F(OpenCodeWriterTest, TheDefaultModelIsOneOfTheRelaysModels) {
  struct Case {
    const char* modelName;
    std::vector<std::string> models;
    const char* model;
  } cases[] = {
      {"", {"deepseek-chat", "claude-sonnet-4-5"}, "qorvane/deepseek-chat"},
      {" claude-sonnet-4-5 ", {"deepseek-chat", "claude-sonnet-4-5"}, "qorvane/claude-sonnet-4-5"},
      // A model chosen on the card that the key does not list is added to the provider.
      {"kimi-k2", {"deepseek-chat"}, "qorvane/kimi-k2"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.model);
    writeFile(file(), R"({"model": "opencode/free-model", "small_model": "opencode/x"})");
    auto in = input(file(), tc.models);
    in.modelName = tc.modelName;
    ASSERT_TRUE(configureOpenCode(in));
    auto doc = parseJSON(readFile(file()));
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ((*doc)["model"], tc.model);
    EXPECT_EQ((*doc)["small_model"], "opencode/x");
    const std::string id = std::string(tc.model).substr(8);
    EXPECT_TRUE((*doc)["provider"]["qorvane"]["models"].contains(id));
  }
}

}  // namespace
}  // namespace qv
