#include "gateway/gateway_config.h"
#include "writer_fixture.h"

namespace qv {
namespace {

using testing::readFile;
using testing::writeFile;

// The name without ".json" is also the id used in the index, as "appliedId" and in "entries"; the
// two must agree for the index to lead to this file.
constexpr const char* kEntryName = "00000000-0000-4000-8000-0000000000cc.json";

class ClaudeDesktopWriterTest : public testing::WriterTest {
 protected:
  std::filesystem::path roaming() const { return home_.path() / "AppData" / "Roaming"; }
  std::filesystem::path file() const { return roaming() / "Claude" / "claude_desktop_config.json"; }
  // Where current releases read the library, for every edition.
  std::filesystem::path library() const { return home_.path() / "AppData" / "Local" / "Claude-3p" / "configLibrary"; }
  // Where releases before them read it, beside the main configuration.
  std::filesystem::path oldLibrary() const { return roaming() / "Claude-3p" / "configLibrary"; }
  std::filesystem::path meta() const { return library() / "_meta.json"; }
  std::filesystem::path entry() const { return library() / kEntryName; }
  std::filesystem::path gatewayConfigFile() const { return home_.dataDir() / "claude_desktop_proxy.json"; }

  // Models and key vary per test while the relay address stays fixed, so differences between two
  // runs come from these two arguments.
  WriterInput desktopInput(std::string key = "sk-new", std::vector<std::string> models = testing::kDefaultModels) {
    auto in = input(file(), std::move(models), "https://relay.example.com");
    in.apiKey = std::move(key);
    return in;
  }
};

TEST_F(ClaudeDesktopWriterTest, FreshMachineGetsTheThreeFilesAndTheGatewayConfiguration) {
  ASSERT_TRUE(configureClaudeDesktop(desktopInput()));

  EXPECT_EQ(readFile(file()), "{\n  \"deploymentMode\": \"3p\"\n}\n");
  EXPECT_EQ(readFile(meta()), R"({
  "appliedId": "00000000-0000-4000-8000-0000000000cc",
  "entries": [
    {
      "id": "00000000-0000-4000-8000-0000000000cc",
      "name": "QorvaneAPI"
    }
  ],
  "isManaged": false
}
)");
  EXPECT_EQ(readFile(entry()), R"({
  "chatTabEnabled": true,
  "coworkEgressAllowedHosts": [
    "*"
  ],
  "disableDeploymentModeChooser": true,
  "inference": {
    "baseUrl": "http://127.0.0.1:47232",
    "credential": {
      "apiKey": "sk-new",
      "authScheme": "bearer",
      "kind": "static"
    },
    "provider": "gateway"
  },
  "inferenceCredentialKind": "static",
  "inferenceGatewayApiKey": "sk-new",
  "inferenceGatewayAuthScheme": "bearer",
  "inferenceGatewayBaseUrl": "http://127.0.0.1:47232",
  "inferenceModels": [
    {
      "labelOverride": "gpt-5.4",
      "name": "claude-opus-4-5"
    },
    {
      "labelOverride": "claude-sonnet-4-5",
      "name": "claude-fable-5"
    },
    {
      "labelOverride": "claude-sonnet-4-5",
      "name": "claude-sonnet-4-5"
    },
    {
      "labelOverride": "deepseek-chat",
      "name": "claude-haiku-4-5"
    }
  ],
  "inferenceProvider": "gateway",
  "isClaudeCodeForDesktopEnabled": true,
  "modelDiscoveryEnabled": false
}
)");
  EXPECT_EQ(readFile(gatewayConfigFile()), R"({
  "target_base_url": "https://relay.example.com",
  "api_key": "sk-new",
  "model_map": {
    "claude-fable-5": "claude-sonnet-4-5",
    "claude-haiku-4-5": "deepseek-chat",
    "claude-opus-4-5": "gpt-5.4",
    "claude-sonnet-4-5": "claude-sonnet-4-5"
  }
})");
  // The running gateway switched over at once.
  auto running = currentGatewayConfig().snapshot();
  EXPECT_EQ(running->TargetBaseURL, "https://relay.example.com");
  EXPECT_EQ(running->APIKey, "sk-new");
  EXPECT_EQ(running->ModelMap.at("claude-opus-4-5"), "gpt-5.4");
  EXPECT_EQ(filesIn(library()), (std::vector<std::string>{kEntryName, "_meta.json"}));
  // No library of the older releases is started.
  EXPECT_FALSE(std::filesystem::exists(roaming() / "Claude-3p"));
}

TEST_F(ClaudeDesktopWriterTest, AnOlderLibraryBesideTheConfigurationIsKeptInStep) {
  writeFile(oldLibrary() / "_meta.json", R"({"entries":[{"id":"x","name":"X"}],"appliedId":"x"})");
  ASSERT_TRUE(configureClaudeDesktop(desktopInput()));
  EXPECT_EQ(readFile(oldLibrary() / kEntryName), readFile(entry()));
  auto old = parseJSON(readFile(oldLibrary() / "_meta.json"));
  ASSERT_TRUE(old);
  EXPECT_EQ(encodeJSON(*old), R"({"appliedId":"00000000-0000-4000-8000-0000000000cc","entries":[{"id":"x","name":"X"},)"
                              R"({"id":"00000000-0000-4000-8000-0000000000cc","name":"QorvaneAPI"}],"isManaged":false})");
  // The library the app reads holds only what the writer puts there.
  auto current = parseJSON(readFile(meta()));
  ASSERT_TRUE(current);
  EXPECT_EQ((*current)["entries"].size(), 1u);
}

TEST_F(ClaudeDesktopWriterTest, AConfigurationUnderLocalAppDataHasOneLibrary) {
  // Its older place would be LOCALAPPDATA\Claude-3p: the same folder, written once.
  const auto local = home_.path() / "AppData" / "Local" / "Claude" / "claude_desktop_config.json";
  writeFile(local, "{}");
  writeFile(meta(), "{}");
  auto in = desktopInput();
  in.path = local;
  ASSERT_TRUE(configureClaudeDesktop(in));
  EXPECT_EQ(filesIn(library()), (std::vector<std::string>{kEntryName, "_meta.json", "_meta.json.bak"}));
}

TEST_F(ClaudeDesktopWriterTest, KeepsTheUsersMembersAndDropsTheOldOwnMember) {
  const std::string before = R"({"qorvaneApi": {"x": 1}, "mcpServers": {"a": {}}, "deploymentMode": "1p"})";
  writeFile(file(), before);
  ASSERT_TRUE(configureClaudeDesktop(desktopInput()));
  // "deploymentMode" is overwritten, "qorvaneApi" is removed and "mcpServers" is kept. The backup
  // below still has the original spacing, since it is a copy and not a new encoding.
  EXPECT_EQ(readFile(file()), "{\n  \"deploymentMode\": \"3p\",\n  \"mcpServers\": {\n    \"a\": {}\n  }\n}\n");
  EXPECT_EQ(readFile(file().string() + ".bak"), before);
}

// "before" is written to disk as it stands, while "after" is the compact encoding of the result,
// so indentation plays no part in these cases.
struct MetaCase {
  const char* name;
  std::string before;
  std::string after;
};

TEST_F(ClaudeDesktopWriterTest, LibraryIndexRules) {
  // Our entry is appended after the existing ones unless its id is already there, in which case it
  // is renamed in place. "isManaged" depends on the member being present, not on its value: a null
  // stays null, and only a missing member becomes false. A numeric id such as 7 is kept but never
  // matches ours.
  const MetaCase cases[] = {
      {"other entries kept, items that are not objects dropped",
       R"({"entries": [{"id": "a", "name": "A"}, "text", {"id": "b"}], "appliedId": "a"})",
       R"({"appliedId":"00000000-0000-4000-8000-0000000000cc","entries":[{"id":"a","name":"A"},{"id":"b"},)"
       R"({"id":"00000000-0000-4000-8000-0000000000cc","name":"QorvaneAPI"}],"isManaged":false})"},
      {"existing entry renamed, its other members kept, no second one",
       R"({"entries": [{"id": "00000000-0000-4000-8000-0000000000cc", "name": "Old", "extra": 1}]})",
       R"({"appliedId":"00000000-0000-4000-8000-0000000000cc","entries":[{"extra":1,)"
       R"("id":"00000000-0000-4000-8000-0000000000cc","name":"QorvaneAPI"}],"isManaged":false})"},
      {"isManaged kept when present", R"({"isManaged": true, "other": [1]})",
       R"({"appliedId":"00000000-0000-4000-8000-0000000000cc","entries":[{"id":"00000000-0000-4000-8000-0000000000cc",)"
       R"("name":"QorvaneAPI"}],"isManaged":true,"other":[1]})"},
      {"entries that are not a list start over", R"({"entries": {"id": "x"}, "isManaged": null})",
       R"({"appliedId":"00000000-0000-4000-8000-0000000000cc","entries":[{"id":"00000000-0000-4000-8000-0000000000cc",)"
       R"("name":"QorvaneAPI"}],"isManaged":null})"},
      {"an id that is not a text is not the entry", R"({"entries": [{"id": 7}]})",
       R"({"appliedId":"00000000-0000-4000-8000-0000000000cc","entries":[{"id":7},)"
       R"({"id":"00000000-0000-4000-8000-0000000000cc","name":"QorvaneAPI"}],"isManaged":false})"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // The cases share one home folder, so each of them overwrites the index left by the one
    // before.
    writeFile(meta(), tc.before);
    ASSERT_TRUE(configureClaudeDesktop(desktopInput()));
    auto written = parseJSON(readFile(meta()));
    ASSERT_TRUE(written);
    EXPECT_EQ(encodeJSON(*written), tc.after);
  }
}

TEST_F(ClaudeDesktopWriterTest, ADamagedIndexIsCopiedAsideAndRebuilt) {
  writeFile(meta(), "{broken");
  ASSERT_TRUE(configureClaudeDesktop(desktopInput()));
  // The damaged text is kept twice, in a "broken" copy and in the ".bak", before a new index takes
  // its place.
  EXPECT_EQ(brokenCopies(meta()), 1u);
  EXPECT_EQ(readFile(meta().string() + ".bak"), "{broken");
  EXPECT_NE(readFile(meta()).find("\"appliedId\""), std::string::npos);
}

TEST_F(ClaudeDesktopWriterTest, StoreEditionCopiesAreSwitchedToo) {
  const auto packages = home_.path() / "AppData" / "Local" / "Packages";
  const auto copy = packages / "Claude_pzs8sxrjxfjjc" / "LocalCache" / "Roaming" / "Claude" / "claude_desktop_config.json";
  writeFile(copy, R"({"qorvaneApi": 1, "x": 2})");
  // This package folder has no Claude config inside, and the run must not create one there.
  std::filesystem::create_directories(packages / "Claude_other");
  ASSERT_TRUE(configureClaudeDesktop(desktopInput()));
  // Nothing is removed from a Store copy.
  EXPECT_EQ(readFile(copy), "{\n  \"deploymentMode\": \"3p\",\n  \"qorvaneApi\": 1,\n  \"x\": 2\n}\n");
  EXPECT_FALSE(std::filesystem::exists(packages / "Claude_other" / "LocalCache"));
}

TEST_F(ClaudeDesktopWriterTest, ARerunWithAnotherKeyChangesOnlyTheKeyAndTheLabels) {
  // With a single model in the list, all four labels show it, so the second run changes each of
  // them.
  ASSERT_TRUE(configureClaudeDesktop(desktopInput("sk-old", {"claude-opus-4-1"})));
  const std::string first = readFile(entry());
  ASSERT_TRUE(configureClaudeDesktop(desktopInput("sk-other", {"claude-opus-4-2"})));
  const std::string second = readFile(entry());
  EXPECT_EQ(readFile(entry().string() + ".bak"), first);
  std::string expected = first;
  for (auto [from, to] : {std::pair{"sk-old", "sk-other"}, std::pair{"claude-opus-4-1", "claude-opus-4-2"}}) {
    // Builds the expected text by replacing until the old text is gone. The loop ends only because
    // no replacement contains the text it replaces: "sk-other" does not contain "sk-old".
    for (std::size_t at; (at = expected.find(from)) != std::string::npos;) expected.replace(at, std::strlen(from), to);
  }
  EXPECT_EQ(second, expected);
  EXPECT_EQ(filesIn(library()), (std::vector<std::string>{std::string(kEntryName), std::string(kEntryName) + ".bak",
                                                          "_meta.json", "_meta.json.bak"}));
}

TEST_F(ClaudeDesktopWriterTest, AFailedGatewaySaveLeavesTheEntryFileUnwritten) {
  // A plain file in place of the data folder makes saving the gateway's proxy file fail.
  writeFile(home_.dataDir(), "not a folder");
  auto result = configureClaudeDesktop(desktopInput());
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
  EXPECT_TRUE(std::filesystem::exists(meta()));
  // The order is index, gateway, entry. Because the entry comes last, a failed save cannot leave a
  // new entry that relies on a gateway without the matching key and models.
  EXPECT_FALSE(std::filesystem::exists(entry()));
}

}  // namespace
}  // namespace qv
