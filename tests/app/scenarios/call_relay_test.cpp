// The relay operations end to end: the real executable's command line in an
// empty home folder, against a fake relay.
#include <gtest/gtest.h>

#include "app/settings.h"
#include "relay/client.h"
#include "support/json.h"
#include "testing/fake_relay.h"
#include "testing/run_program.h"
#include "testing/small_stack.h"
#include "testing/temp_home.h"

namespace qv::testing {
namespace {

class CallRelayTest : public ::testing::Test {
 protected:
  TempHome home;
  FakeRelay relay;
};

TEST_F(CallRelayTest, FreshHomeVersionAndSession) {
  auto version = callAssistant("GetAppVersion");
  EXPECT_EQ(version.exitCode, 0) << version.err;
  EXPECT_EQ(version.out, "\"1.0.0\"\n");

  auto session = callAssistant("GetSession");
  EXPECT_EQ(session.exitCode, 0) << session.err;
  EXPECT_EQ(session.out, std::string(R"({"base_url":")") + settings::kDefaultRelayOrigin +
                             R"(","mode":"","access_token":"","refresh_token":"","selected_key":"","email":""})" +
                             "\n");
  EXPECT_FALSE(std::filesystem::exists(home.dataDir() / "session.json"));
}

TEST_F(CallRelayTest, KeySignInPrintsTheSummaryAndStoresKeyMode) {
  relay.replyKeyUsage(FakeRelay::validKeySummary());
  auto run = callAssistant("LoginWithKey", R"([")" + relay.origin() + R"(/","sk-e2e-1"])");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            R"({"mode":"unrestricted","isValid":true,"status":"active","planName":"Pro","remaining":42.5,"unit":"USD"})"
            "\n");
  EXPECT_EQ(run.err, "");
  const auto file = home.dataDir() / "session.json";
  EXPECT_EQ(home.read(file), "{\n  \"base_url\": \"" + relay.origin() +
                                 "\",\n  \"mode\": \"key\",\n  \"access_token\": \"\",\n  \"refresh_token\": \"\",\n"
                                 "  \"selected_key\": \"sk-e2e-1\",\n  \"email\": \"\"\n}");
  EXPECT_EQ(fileMode(file), 0600u);
  EXPECT_EQ(fileMode(home.dataDir()), 0700u);

  // The next run starts from the stored session, and key mode has no account.
  auto summary = callAssistant("GetKeyUsageSummary");
  EXPECT_EQ(summary.exitCode, 0) << summary.err;
  auto profile = callAssistant("GetProfile");
  EXPECT_EQ(profile.exitCode, 1);
  EXPECT_EQ(profile.err, "未登录账号");
  EXPECT_EQ(relay.requestCount(), 2u);
}

TEST_F(CallRelayTest, RelayErrorsArePrintedExactly) {
  relay.replyKeyUsage(Json::object(), 401);
  auto run = callAssistant("LoginWithKey", R"([")" + relay.origin() + R"(","sk-bad"])");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "API Key 无效或已被禁用");
  EXPECT_FALSE(std::filesystem::exists(home.dataDir() / "session.json"));
}

TEST_F(CallRelayTest, AccountSessionThroughTheCommandLine) {
  relay.replyLogin("at-e2e", "rt-e2e", "me@example.com");
  relay.replyData("GET", "/api/v1/keys", Json{{"items", {{{"id", 1}, {"key", "sk-first"}}}}, {"total", 1}});
  relay.replyData("GET", "/api/v1/groups/available", nullptr);
  relay.replyData("POST", "/api/v1/keys", Json{{"id", 2}, {"name", "新密钥"}, {"key", "sk-new"}});

  auto login = callAssistant("Login", R"([")" + relay.origin() + R"(","me@example.com","pw"])");
  ASSERT_EQ(login.exitCode, 0) << login.err;
  auto keys = callAssistant("ListAPIKeys");
  ASSERT_EQ(keys.exitCode, 0) << keys.err;
  EXPECT_EQ(keys.out,
            R"([{"id":1,"name":"","key":"sk-first","status":"","group_id":null,"quota":0,"quota_used":0,"expires_at":null}])"
            "\n");
  auto groups = callAssistant("ListAvailableGroups");
  EXPECT_EQ(groups.out, "null\n");
  auto created = callAssistant("CreateAPIKey", R"(["",0])");
  ASSERT_EQ(created.exitCode, 0) << created.err;
  EXPECT_EQ(relay.requests().back().body, R"({"name":"新密钥"})");

  auto session = callAssistant("GetSession");
  EXPECT_NE(session.out.find(R"("selected_key":"sk-first")"), std::string::npos) << session.out;
  EXPECT_NE(session.out.find(R"("mode":"account")"), std::string::npos) << session.out;

  auto logout = callAssistant("Logout");
  EXPECT_EQ(logout.exitCode, 0);
  EXPECT_EQ(logout.out, "null\n");
  EXPECT_FALSE(std::filesystem::exists(home.dataDir() / "session.json"));
}

// What a broken or hostile relay can send, through the real executable: an
// error value each time, never a crash, an injected header or a change
// reported as done that the relay never received.
TEST_F(CallRelayTest, HostileAnswersGiveErrorValues) {
  home.write(home.dataDir() / "session.json",
             encodeJSON(Json{{"base_url", relay.origin()}, {"mode", "account"}, {"access_token", "at-e2e"}}));
  relay.reply("GET", "/api/v1/user/profile", 200, R"({"code":0,"data":)" + nested(140000, "[", "]") + "}");
  relay.reply("GET", "/api/v1/groups/available", 200, R"({"code":1001,"message":"rate limited","data":{"retry":1e400}})");
  auto moved = [&](int status) {
    return [status, this](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_header("Location", relay.origin() + "/moved");
    };
  };
  relay.server().Put("/api/v1/user/password", moved(301));
  relay.server().Post("/api/v1/redeem", moved(302));
  relay.server().Get("/moved", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"code":0,"data":{}})", "application/json");
  });

  struct Case {
    std::string operation;
    std::string args;
    std::string errorPrefix;
  } cases[] = {
      {"GetProfile", "[]", "解析响应失败: JSON nested deeper than 10000 levels"},
      {"ListAvailableGroups", "[]", "rate limited"},
      {"ChangePassword", R"(["old-pass","new-pass"])", "网络请求失败: HTTP 301"},
      {"RedeemCode", R"(["CODE"])", "网络请求失败: HTTP 302"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    auto run = callAssistant(c.operation, c.args);
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_TRUE(run.err.starts_with(c.errorPrefix)) << run.err;
  }
  for (const auto& req : relay.requests()) EXPECT_NE(req.path, "/moved") << req.method;
}

TEST_F(CallRelayTest, AKeyThatWouldInjectAHeaderIsRefused) {
  relay.replyKeyUsage(FakeRelay::validKeySummary());
  auto run = callAssistant("LoginWithKey", R"([")" + relay.origin() + R"(","sk-a\r\nX-Evil: 1"])");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, kKeyUnusable);
  EXPECT_EQ(relay.requestCount(), 0u);
  EXPECT_FALSE(std::filesystem::exists(home.dataDir() / "session.json"));
}

}  // namespace
}  // namespace qv::testing
