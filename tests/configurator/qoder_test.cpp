#include "writer_fixture.h"

namespace qv {
namespace {

using testing::readFile;
using testing::writeFile;

class QoderWriterTest : public testing::WriterTest {
 protected:
  std::filesystem::path file() const { return home_.path() / ".qoder-cn" / "settings.json"; }
};

TEST_F(QoderWriterTest, FreshMachine) {
  ASSERT_TRUE(configureQoder(input(file(), {"m1"})));
  EXPECT_EQ(readFile(file()), R"({
  "providers": {
    "qoder-custom-qorvane": {
      "apiKey": "sk-new",
      "authType": "bearer",
      "baseUrl": "https://relay.example.com/v1",
      "model": "m1",
      "models": [
        {
          "capabilities": {
            "thinking": {
              "modes": [
                "enabled"
              ],
              "supportedEffortLevels": [
                "low",
                "medium",
                "high",
                "xhigh",
                "max"
              ],
              "supportsEffort": true
            },
            "tools": true,
            "vision": true
          },
          "contextWindow": 1000000,
          "displayName": "m1",
          "maxOutputTokens": 32768,
          "model": "m1"
        }
      ],
      "protocol": "openai",
      "type": "openai-compatible"
    }
  }
}
)");
}

TEST_F(QoderWriterTest, TheInternationalEditionIsWrittenWhenItsFolderExists) {
  const auto international = home_.path() / ".qoder" / "settings.json";
  ASSERT_TRUE(configureQoder(input(file(), {"m1"})));
  EXPECT_FALSE(std::filesystem::exists(home_.path() / ".qoder"));

  writeFile(international, R"({"editor.fontSize": 14, "providers": {"mine": {"a": 1}}})");
  ASSERT_TRUE(configureQoder(input(file(), {"m1"})));
  auto doc = parseJSON(readFile(international));
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ((*doc)["editor.fontSize"], 14);
  EXPECT_EQ((*doc)["providers"]["mine"], (Json{{"a", 1}}));
  // The same provider entry in both editions.
  auto china = parseJSON(readFile(file()));
  ASSERT_TRUE(china.has_value());
  EXPECT_EQ((*doc)["providers"]["qoder-custom-qorvane"], (*china)["providers"]["qoder-custom-qorvane"]);
}

TEST_F(QoderWriterTest, OldKeysGoEverythingElseStays) {
  // The old keys are flat names that contain a dot, not paths: "byok.apiKey" goes, while the
  // object named "byok" is the user's and stays.
  const std::string before = R"({
  "byok.provider": "openai",
  "byok.baseUrl": "https://old.example/v1",
  "byok.apiKey": "sk-old",
  "byok": {"provider": "nested stays"},
  "editor.fontSize": 14,
  "providers": {
    "qoder-custom-other": {"apiKey": "sk-other"},
    "qoder-custom-qorvane": {"apiKey": "sk-old", "extra": true}
  }
})";
  writeFile(file(), before);
  ASSERT_TRUE(configureQoder(input(file())));
  auto doc = parseJSON(readFile(file()));
  ASSERT_TRUE(doc.has_value());
  EXPECT_FALSE(doc->contains("byok.provider"));
  EXPECT_FALSE(doc->contains("byok.baseUrl"));
  EXPECT_FALSE(doc->contains("byok.apiKey"));
  EXPECT_EQ((*doc)["byok"], (Json{{"provider", "nested stays"}}));
  EXPECT_EQ((*doc)["editor.fontSize"], 14);
  EXPECT_EQ((*doc)["providers"]["qoder-custom-other"], (Json{{"apiKey", "sk-other"}}));
  const auto& ours = (*doc)["providers"]["qoder-custom-qorvane"];
  // The program's own entry is rebuilt rather than merged, so a member added to it is lost; the
  // neighbouring provider is untouched.
  EXPECT_FALSE(ours.contains("extra"));
  EXPECT_EQ(ours["model"], "deepseek-chat");
  EXPECT_EQ(ours["models"].size(), 3u);
  EXPECT_EQ(ours["models"][2]["model"], "gpt-5.4");
  // The backup holds the bytes from before the write, old keys included.
  EXPECT_EQ(readFile(file().string() + ".bak"), before);
}

TEST_F(QoderWriterTest, DamagedFileKeepsOnlyProviders) {
  // This is valid JSON but no object, so it is treated as damaged: a copy is set aside and the
  // settings start again from nothing.
  writeFile(file(), "null");
  ASSERT_TRUE(configureQoder(input(file())));
  EXPECT_EQ(brokenCopies(file()), 1u);
  auto doc = parseJSON(readFile(file()));
  ASSERT_EQ(doc->size(), 1u);
  EXPECT_TRUE(doc->contains("providers"));
}

}  // namespace
}  // namespace qv
