#include "writer_fixture.h"

namespace qv {
namespace {

using testing::readFile;
using testing::writeFile;

class BuddyModelsWriterTest : public testing::WriterTest {
 protected:
  std::filesystem::path file() const { return home_.path() / ".codebuddy" / "models.json"; }
};

TEST_F(BuddyModelsWriterTest, FreshMachine) {
  ASSERT_TRUE(configureBuddyModels(input(file(), {"m1", "m1"})));
  const std::string entry = R"(    {
      "apiKey": "sk-new",
      "id": "m1",
      "maxInputTokens": 1000000,
      "maxOutputTokens": 32768,
      "name": "m1",
      "supportsImages": true,
      "supportsReasoning": true,
      "supportsToolCall": true,
      "url": "https://relay.example.com/v1/chat/completions",
      "vendor": "qorvane"
    })";
  // Duplicate model ids give duplicate entries; no menu filter is started.
  EXPECT_EQ(readFile(file()), "{\n  \"models\": [\n" + entry + ",\n" + entry + "\n  ]\n}\n");
}

// A file as CodeBuddy's own documentation shows it: the user's model and a
// menu filter that names only it, which would hide every model of ours.
TEST_F(BuddyModelsWriterTest, TheUsersMenuFilterGetsOurModels) {
  writeFile(file(), R"({"models":[{"id":"my-model","url":"https://mine.example/v1/chat/completions"}],)"
                    R"("availableModels":["my-model","gpt-5.4"]})");
  ASSERT_TRUE(configureBuddyModels(input(file(), {"gpt-5.4", "deepseek-chat"})));
  auto doc = parseJSON(readFile(file()));
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ((*doc)["availableModels"], Json::array({"my-model", "gpt-5.4", "deepseek-chat"}));

  // Another key with other models: added again, nothing taken out (the
  // filter also names the tool's built-in models; undo gives the list back).
  ASSERT_TRUE(configureBuddyModels(input(file(), {"kimi-k2"})));
  doc = parseJSON(readFile(file()));
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ((*doc)["availableModels"], Json::array({"my-model", "gpt-5.4", "deepseek-chat", "kimi-k2"}));
  EXPECT_EQ((*doc)["models"][1]["id"], "my-model");
}

// List items that are not objects go, as do those whose vendor is "qorvane" or "melvo". An entry
// with another vendor, none, or one that is not text counts as the user's and keeps its order
// behind the new entries.
TEST_F(BuddyModelsWriterTest, OurEntriesLeadAndEarlierRunsAreDropped) {
  const std::string before = R"({
  "providers": [{"name": "user wrote this"}],
  "other": {"keep": true},
  "models": [
    {"id": "old-1", "vendor": "qorvane"},
    {"id": "user-a", "vendor": "someone"},
    "a text",
    {"id": "old-2", "vendor": "melvo"},
    42,
    {"id": "user-b"},
    {"id": "user-c", "vendor": 7},
    null,
    {"id": "old-3", "vendor": "qorvane"}
  ]
})";
  writeFile(file(), before);
  ASSERT_TRUE(configureBuddyModels(input(file(), {"new"})));
  auto doc = parseJSON(readFile(file()));
  ASSERT_TRUE(doc.has_value());
  EXPECT_FALSE(doc->contains("providers"));
  EXPECT_EQ((*doc)["other"], (Json{{"keep", true}}));
  std::vector<std::string> ids;
  for (const auto& m : (*doc)["models"]) ids.push_back(m["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"new", "user-a", "user-b", "user-c"}));
  EXPECT_EQ((*doc)["models"][0]["vendor"], "qorvane");
  EXPECT_EQ((*doc)["models"][3]["vendor"], 7);
  // The backup holds the earlier file byte for byte, including the items dropped from the list.
  EXPECT_EQ(readFile(file().string() + ".bak"), before);
}

TEST_F(BuddyModelsWriterTest, ModelsThatIsNoListIsReplaced) {
  writeFile(file(), R"({"models": {"id": "x"}})");
  ASSERT_TRUE(configureBuddyModels(input(file(), {"only"})));
  auto doc = parseJSON(readFile(file()));
  ASSERT_EQ((*doc)["models"].size(), 1u);
  EXPECT_EQ((*doc)["models"][0]["id"], "only");
}

TEST_F(BuddyModelsWriterTest, DamagedFileKeepsOnlyTheNewList) {
  // This is valid JSON, but its top level is a list and not an object, so it is treated as
  // damaged: one copy is set aside and the new document starts empty.
  writeFile(file(), "[1, 2]");
  ASSERT_TRUE(configureBuddyModels(input(file(), {"only"})));
  EXPECT_EQ(brokenCopies(file()), 1u);
  auto doc = parseJSON(readFile(file()));
  ASSERT_EQ(doc->size(), 1u);
  EXPECT_EQ((*doc)["models"].size(), 1u);
}

}  // namespace
}  // namespace qv
