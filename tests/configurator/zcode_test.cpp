/*
 * Runs configureZCode on a file in a temporary home and checks what is left on disk. The cases are
 * no file, a file with another provider and a file that is not JSON; in each the result is built
 * from the input alone, and what was there before goes to a .bak file beside it. Paths and inputs
 * come from the shared fixture.
 */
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
  // The whole text is compared, so key order, indentation and the final line break count too. The
  // provider id links the model rules, the provider rule and providerOrder, and must be the same
  // in all three.
  EXPECT_EQ(readFile(file()), R"({
  "config": {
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

TEST_F(ZCodeWriterTest, OtherProvidersSurviveOnlyInTheBackup) {
  const std::string before =
      R"({"schemaVersion":1,"config":{"providerOrder":["other","qorvane"],"providerConfigRules":{"providerRules":[{"providerId":"other"}]}}})";
  writeFile(file(), before);
  // The repeated "a" is deliberate input: the writer keeps duplicates and order, so both id lists
  // have three entries and there are three model rules, one for each entry.
  ASSERT_TRUE(configureZCode(input(file(), {"a", "b", "a"})));
  auto doc = parseJSON(readFile(file()));
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ((*doc)["config"]["providerOrder"], Json::array({"qorvane"}));
  const auto& rule = (*doc)["config"]["providerConfigRules"]["providerRules"];
  // Must stop the test on failure, because rule[0] is read next.
  ASSERT_EQ(rule.size(), 1u);
  EXPECT_EQ(rule[0]["config"]["personalModelIds"], Json::array({"a", "b", "a"}));
  EXPECT_EQ(rule[0]["config"]["modelOrder"], Json::array({"a", "b", "a"}));
  EXPECT_EQ((*doc)["config"]["modelConfigRules"]["providerModelRules"].size(), 3u);
  EXPECT_EQ(readFile(file().string() + ".bak"), before);
}

TEST_F(ZCodeWriterTest, DamagedFileIsNotReadSoNoBrokenCopy) {
  writeFile(file(), "{{{ damaged");
  ASSERT_TRUE(configureZCode(input(file())));
  // The backup is a plain copy of the bytes, so it works for text that cannot be parsed.
  EXPECT_EQ(brokenCopies(file()), 0u);
  EXPECT_EQ(readFile(file().string() + ".bak"), "{{{ damaged");
}

}  // namespace
}  // namespace qv
