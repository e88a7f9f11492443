#include "writer_fixture.h"

namespace qv {
namespace {

using testing::readFile;
using testing::writeFile;

class ZCodeWriterTest : public testing::WriterTest {
 protected:
  std::filesystem::path file() const { return home_.path() / ".zcode" / "v2" / "provider_config.json"; }
};

TEST_F(ZCodeWriterTest, FreshMachineWritesTheWholeFile) {
  ASSERT_TRUE(configureZCode(input(file(), {"m1"})));
  EXPECT_EQ(readFile(file()), R"({
  "config": {
    "defaultModelSelection": {
      "modelId": "m1",
      "providerId": "qorvane"
    },
    "modelConfigRules": {
      "manualProviderModelRules": [],
      "providerModelRules": [
        {
          "config": {
            "enabled": true,
            "properties": {
              "inputFormat": {
                "supportsImage": true
              }
            }
          },
          "modelId": "m1",
          "providerId": "qorvane"
        }
      ]
    },
    "providerConfigRules": {
      "providerRules": [
        {
          "config": {
            "access": {
              "apiKey": "sk-new",
              "type": "api-key"
            },
            "api": {
              "baseUrl": "https://relay.example.com/v1",
              "type": "openai-chat-completions"
            },
            "group": "standard-personal",
            "modelOrder": [
              "m1"
            ],
            "personalModelIds": [
              "m1"
            ]
          },
          "enabled": true,
          "providerId": "qorvane",
          "providerName": "QorvaneAPI"
        }
      ]
    },
    "providerOrder": [
      "qorvane"
    ]
  },
  "schemaVersion": 1
}
)");
}

// The shape of a file ZCode itself wrote: another provider with its models
// and a default model of the user's.
constexpr const char* kUsersFile = R"({"schemaVersion":1,"config":{
  "providerOrder":["zai","qorvane"],
  "providerConfigRules":{"providerRules":[
    {"providerId":"zai","providerName":"Z.ai","enabled":true,"config":{"access":{"type":"api-key","apiKey":"own"}}},
    {"providerId":"qorvane","providerName":"Old","enabled":false,"config":{}}]},
  "modelConfigRules":{"providerModelRules":[
    {"modelId":"glm-5","providerId":"zai","config":{"enabled":true}},
    {"modelId":"old","providerId":"qorvane","config":{"enabled":true}}],
    "manualProviderModelRules":[{"modelId":"x","providerId":"zai"}]},
  "defaultModelSelection":{"providerId":"zai","modelId":"glm-5"}},
  "uiState":{"open":true}})";

TEST_F(ZCodeWriterTest, OtherProvidersAndTheUsersDefaultStay) {
  writeFile(file(), kUsersFile);
  ASSERT_TRUE(configureZCode(input(file(), {"a", "b", "a"})));
  auto doc = parseJSON(readFile(file()));
  ASSERT_TRUE(doc.has_value());
  const Json& config = (*doc)["config"];
  EXPECT_EQ(config["providerOrder"], Json::array({"zai", "qorvane"}));
  const auto& rules = config["providerConfigRules"]["providerRules"];
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0]["providerId"], "zai");
  EXPECT_EQ(rules[0]["config"]["access"]["apiKey"], "own");
  EXPECT_EQ(rules[1]["providerName"], "QorvaneAPI");
  EXPECT_EQ(rules[1]["config"]["personalModelIds"], Json::array({"a", "b", "a"}));
  EXPECT_EQ(rules[1]["config"]["modelOrder"], Json::array({"a", "b", "a"}));
  const auto& models = config["modelConfigRules"]["providerModelRules"];
  ASSERT_EQ(models.size(), 4u);
  EXPECT_EQ(models[0]["modelId"], "glm-5");
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(models[i]["providerId"], "qorvane");
  EXPECT_EQ(config["modelConfigRules"]["manualProviderModelRules"].size(), 1u);
  EXPECT_EQ(config["defaultModelSelection"], (Json{{"providerId", "zai"}, {"modelId", "glm-5"}}));
  EXPECT_EQ((*doc)["uiState"], (Json{{"open", true}}));
}

TEST_F(ZCodeWriterTest, ADefaultOfAProviderThatIsGoneTakesOurModel) {
  const char* cases[] = {
      R"({"config":{"providerOrder":["zai"],"defaultModelSelection":{"providerId":"gone","modelId":"m"}}})",
      R"({"config":{"providerOrder":["zai"]}})",
      R"({"config":{"defaultModelSelection":"broken"}})",
  };
  for (const char* before : cases) {
    SCOPED_TRACE(before);
    writeFile(file(), before);
    ASSERT_TRUE(configureZCode(input(file(), {"m1", "m2"})));
    auto doc = parseJSON(readFile(file()));
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ((*doc)["config"]["defaultModelSelection"], (Json{{"providerId", "qorvane"}, {"modelId", "m1"}}));
    EXPECT_EQ((*doc)["config"]["providerOrder"].front(), "qorvane");
  }
  // A default kept at the top level of the file is looked at there.
  writeFile(file(), R"({"defaultModelSelection":{"providerId":"zai","modelId":"g"},"config":{"providerOrder":["zai"]}})");
  ASSERT_TRUE(configureZCode(input(file(), {"m1"})));
  auto doc = parseJSON(readFile(file()));
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ((*doc)["defaultModelSelection"]["providerId"], "zai");
  EXPECT_FALSE((*doc)["config"].contains("defaultModelSelection"));
}

TEST_F(ZCodeWriterTest, DamagedFileIsKeptAsideAndRebuilt) {
  writeFile(file(), "{{{ damaged");
  ASSERT_TRUE(configureZCode(input(file())));
  EXPECT_EQ(brokenCopies(file()), 1u);
  EXPECT_EQ(readFile(file().string() + ".bak"), "{{{ damaged");
}

}  // namespace
}  // namespace qv
