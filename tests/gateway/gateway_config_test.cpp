// The gateway's stored configuration and the small URL rules.
#include <gtest/gtest.h>

#include "gateway/gateway_address.h"
#include "gateway/gateway_config.h"
#include "net/url.h"
#include "files/write_lock.h"
#include "testing/temp_home.h"

namespace qv::testing {
namespace {

class GatewayConfigTest : public ::testing::Test {
 protected:
  TempHome home;
  std::unique_ptr<Platform> platform = newNativePlatform();
  GatewayConfigStore store;
  std::filesystem::path file() const { return home.dataDir() / "claude_desktop_proxy.json"; }
};

TEST_F(GatewayConfigTest, SavesTheFileAndSwitchesTheStore) {
  ASSERT_TRUE(storeAndActivateConfig(store, *platform, "  https://relay.example.com/v1/// ", "sk-<key>",
                                  {{"claude-sonnet-4-5", "b&c"}, {"claude-haiku-4-5", "a"}}));
  EXPECT_EQ(home.read(file()),
            "{\n"
            "  \"target_base_url\": \"https://relay.example.com\",\n"
            "  \"api_key\": \"sk-\\u003ckey\\u003e\",\n"
            "  \"model_map\": {\n"
            "    \"claude-haiku-4-5\": \"a\",\n"
            "    \"claude-sonnet-4-5\": \"b\\u0026c\"\n"
            "  }\n"
            "}");
  if (testing::kPosixModes) { EXPECT_EQ(fileMode(file()), 0600u); }
  if (testing::kPosixModes) { EXPECT_EQ(fileMode(home.dataDir()), 0700u); }
  auto now = store.snapshot();
  EXPECT_EQ(now->TargetBaseURL, "https://relay.example.com");
  EXPECT_EQ(now->APIKey, "sk-<key>");
  EXPECT_EQ(now->ModelMap.at("claude-sonnet-4-5"), "b&c");
  // No temporary file is left beside it (the folder's lock file stays).
  for (const auto& e : std::filesystem::directory_iterator(home.dataDir())) {
    EXPECT_TRUE(e.path().filename() == "claude_desktop_proxy.json" || e.path().filename() == kDataFolderLockName)
        << e.path();
  }
}

TEST_F(GatewayConfigTest, NormalisesTheTarget) {
  const std::pair<const char*, const char*> cases[] = {
      {" http://h/v1/ ", "http://h"},   {"http://h/V1", "http://h/V1"},   {"http://h/v1/v1", "http://h/v1"},
      {"http://h/api/v1", "http://h/api"}, {"/v1", ""},                 {"http://h//", "http://h"},
      {"http://h/x/v1x", "http://h/x/v1x"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalizeBaseURL(in), out) << in;
}

TEST_F(GatewayConfigTest, AFailedSaveKeepsTheRunningConfiguration) {
  ASSERT_TRUE(storeAndActivateConfig(store, *platform, "http://first", "k1", {}));
  std::filesystem::remove(file());
  std::filesystem::create_directory(file());  // a folder where the file should go
  auto saved = storeAndActivateConfig(store, *platform, "http://second", "k2", {});
  EXPECT_FALSE(saved);
  EXPECT_EQ(store.snapshot()->TargetBaseURL, "http://first");
}

TEST_F(GatewayConfigTest, LoadsTheStoredFileAsWritten) {
  home.write(file(), R"({"Target_Base_URL":"http://h/v1/","api_key":"k","model_map":{"a":"b"},"extra":1})");
  activateStoredConfig(store, *platform);
  auto now = store.snapshot();
  EXPECT_EQ(now->TargetBaseURL, "http://h/v1/");
  EXPECT_EQ(now->APIKey, "k");
  EXPECT_EQ(now->ModelMap.at("a"), "b");
}

TEST_F(GatewayConfigTest, AMissingOrDamagedFileChangesNothing) {
  ASSERT_TRUE(storeAndActivateConfig(store, *platform, "http://kept", "", {}));
  for (const char* content : {"{not json", R"({"model_map": 3})", ""}) {
    home.write(file(), content);
    activateStoredConfig(store, *platform);
    EXPECT_EQ(store.snapshot()->TargetBaseURL, "http://kept") << content;
  }
  std::filesystem::remove(file());
  activateStoredConfig(store, *platform);
  EXPECT_EQ(store.snapshot()->TargetBaseURL, "http://kept");
}

// Another process saves a new configuration: a store that follows the file
// serves it at the next look, and keeps it when the file goes bad.
TEST_F(GatewayConfigTest, AFollowedFileChangedElsewhereIsPickedUp) {
  store.followFile(file());
  EXPECT_EQ(store.fresh()->TargetBaseURL, "");
  GatewayConfigStore elsewhere;
  ASSERT_TRUE(storeAndActivateConfig(elsewhere, *platform, "https://a.example", "sk-1", {}));
  EXPECT_EQ(store.fresh()->APIKey, "sk-1");
  ASSERT_TRUE(storeAndActivateConfig(elsewhere, *platform, "https://a.example", "sk-22", {{"m", "n"}}));
  EXPECT_EQ(store.fresh()->APIKey, "sk-22");
  EXPECT_EQ(store.fresh()->ModelMap.at("m"), "n");
  home.write(file(), "{ not json");
  EXPECT_EQ(store.fresh()->APIKey, "sk-22");
  std::filesystem::remove(file());
  EXPECT_EQ(store.fresh()->APIKey, "sk-22");
}

#ifndef _WIN32
// Two saves of the same size within one tick of the file system's clock
// leave the same size and time: the replacement's new file number still
// tells them apart. (Windows has only the size and the time to compare.)
TEST_F(GatewayConfigTest, ASaveOfTheSameSizeWithinOneClockTickIsPickedUp) {
  store.followFile(file());
  GatewayConfigStore elsewhere;
  ASSERT_TRUE(storeAndActivateConfig(elsewhere, *platform, "https://a.example", "sk-1", {}));
  EXPECT_EQ(store.fresh()->APIKey, "sk-1");
  const auto firstTime = std::filesystem::last_write_time(file());
  ASSERT_TRUE(storeAndActivateConfig(elsewhere, *platform, "https://a.example", "sk-2", {}));
  std::filesystem::last_write_time(file(), firstTime);
  EXPECT_EQ(store.fresh()->APIKey, "sk-2");
}
#endif

TEST(SingleJoiningSlash, JoinsWithExactlyOneSlash) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"/api", "/v1/messages", "/api/v1/messages"}, {"/api/", "/v1/messages", "/api/v1/messages"},
      {"/api", "v1", "/api/v1"},                    {"/api/", "v1", "/api/v1"},
      {"", "/v1/messages", "/v1/messages"},         {"/", "/v1/messages", "/v1/messages"},
      {"", "", "/"},
  };
  for (const auto& [a, b, joined] : cases) EXPECT_EQ(singleJoiningSlash(a, b), joined) << a << " + " << b;
}

TEST(TargetURL, KeepsSchemeHostAndPath) {
  auto t = parseTargetURL("https://user:pw@relay.example.com:8443/api?q=1#f");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->scheme, "https");
  EXPECT_EQ(t->host, "relay.example.com:8443");
  EXPECT_EQ(outgoingURL(*t, "/v1/messages?beta=true"), "https://relay.example.com:8443/api/v1/messages?beta=true");
  EXPECT_FALSE(parseTargetURL("http://bad host"));
  EXPECT_FALSE(parseTargetURL("no-scheme.example.com"));
}

}  // namespace
}  // namespace qv::testing
