/*
 * Runs configureOpenCode on a file under the temporary home and checks what is then on disk. The
 * fresh and merge tests compare whole files, so member order, indentation and the final newline
 * are part of what they fix; the other two parse the result and look at single members. Each test
 * hands file() to the writer and reads the same path back.
 */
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
  // A first write has nothing to back up, so the folder must hold the settings file alone, with no
  // ".bak" beside it.
  EXPECT_EQ(filesIn(file().parent_path()), std::vector<std::string>{"opencode.json"});
}

TEST_F(OpenCodeWriterTest, MergeKeepsTheUsersSchemaAndProviders) {
  // The "qorvane" entry is replaced whole: its edited name and its timeout are absent from the
  // expected output, while "mine", "theme" and the user's "$schema" survive.
  const std::string before = R"({
  "$schema": "https://example.com/other.json",
  "theme": "dark",
  "provider": {
    "mine": {"name": "Mine"},
    "qorvane": {"name": "edited", "options": {"baseURL": "x", "timeout": 5}}
  }
})";
  writeFile(file(), before);
  // Models become members keyed by name, so the repeated "a/b" collapses: three names in, two
  // entries out.
  ASSERT_TRUE(configureOpenCode(input(file(), {"a/b", "a/b", "v1.2"})));
  EXPECT_EQ(readFile(file()), R"({
  "$schema": "https://example.com/other.json",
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
  // Two members, as on a fresh machine: nothing of the unreadable text is carried over.
  EXPECT_EQ(doc->size(), 2u);
  EXPECT_TRUE(doc->contains("$schema"));
}

}  // namespace
}  // namespace qv
