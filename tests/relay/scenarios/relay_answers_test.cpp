// The relay's answers as it really sends them, beside the shapes the program
// was first written for: both error forms and 429, the key's refusals, the
// two-step sign-in, the captcha, usage lines, the plaza switched off, redeem
// records, and what the relay offers beyond those (subscriptions,
// announcements, key updates, range totals).
#include <gtest/gtest.h>

#include "relay/relay_fixture.h"
#include "testing/live_relay.h"

namespace qv::testing {
namespace {

// A fake relay in the documented shapes (relay) and one as the relay
// software runs (live), each with a client of its own in one home.
class RelayAnswersTest : public RelayTest {
 protected:
  void useLive(bool signedIn = true) {
    ASSERT_TRUE(client->SetBaseURL(live.origin()));
    if (!signedIn) return;
    auto pair = live.issuePair();
    useSession({.BaseURL = live.origin(), .Mode = "account", .AccessToken = pair.accessToken,
                .RefreshToken = pair.refreshToken, .Email = LiveRelay::kEmail});
  }
  LiveRelay live;
};

TEST_F(RelayAnswersTest, ErrorFormsOfBothRelays) {
  signInAccount();
  auto answer = [this](const std::string& path, int status, const std::string& body, const char* retryAfter = "") {
    relay.server().Get(path, [=](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      if (*retryAfter != '\0') res.set_header("Retry-After", retryAfter);
      res.set_content(body, "application/json");
    });
  };
  struct Case {
    const char* name;
    int status;
    std::string body;
    const char* retryAfter;
    std::string error;
  } cases[] = {
      // As the relay runs.
      {"middleware word", 401, R"({"code":"INVALID_TOKEN","message":"Invalid token"})", "", "Invalid token"},
      {"handler reason", 400, R"({"code":400,"message":"current password is incorrect","reason":"PASSWORD_INCORRECT"})",
       "", "current password is incorrect"},
      {"rate limit with its wait", 429, R"({"code":"RATE_LIMITED","message":"Too many requests"})", "30",
       "请求过于频繁，请 30 秒后再试"},
      {"sign-in limit without a wait", 429,
       R"({"error":"rate limit exceeded","message":"Too many requests, please try again later"})", "",
       "请求过于频繁，请稍后再试"},
      {"validation text", 400, R"({"code":400,"message":"Key: 'Email' Error:Field validation failed"})", "",
       "Key: 'Email' Error:Field validation failed"},
      // As first described: the same texts as ever.
      {"envelope failure", 200, R"({"code":1001,"message":"账号或密码错误"})", "", "账号或密码错误"},
      {"envelope without message", 401, R"({"code":401,"message":""})", "", "请求失败 (401)"},
      {"plain page", 502, "<html>bad gateway</html>", "", "请求失败 (HTTP 502): <html>bad gateway</html>"},
      {"middleware word without message", 401, R"({"code":"EMPTY_TOKEN","message":""})", "",
       R"(请求失败 (HTTP 401): {"code":"EMPTY_TOKEN","message":""})"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    answer("/case/" + std::to_string(i), cases[i].status, cases[i].body, cases[i].retryAfter);
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    Json out;
    auto r = client->doAPI("GET", "/case/" + std::to_string(i), std::nullopt, "at", &out);
    EXPECT_EQ(failureOf(r), cases[i].error);
  }
  // None of these is a session the relay refused: nothing was renewed.
  EXPECT_EQ(client->GetSession().Mode, "account");
}

TEST_F(RelayAnswersTest, KeySignInSaysWhyTheRelayRefusedAndReadsEveryUsageShape) {
  relay.reply("GET", "/v1/usage", 403, R"({"error":{"type":"permission_error","message":"group is disabled"}})");
  EXPECT_EQ(failureOf(client->LoginWithKey(relay.origin(), "sk-x")), "校验 Key 失败 (HTTP 403)：group is disabled");
  FakeRelay bare;
  bare.reply("GET", "/v1/usage", 403, "");
  EXPECT_EQ(failureOf(client->LoginWithKey(bare.origin(), "sk-x")), "校验 Key 失败 (HTTP 403)");
  FakeRelay limited;
  limited.server().Get("/v1/usage", [](const httplib::Request&, httplib::Response& res) {
    res.status = 429;
    res.set_header("Retry-After", "5");
    res.set_content(R"({"code":"INVALID_AUTH_RATE_LIMITED","message":"too many invalid keys"})", "application/json");
  });
  EXPECT_EQ(failureOf(client->LoginWithKey(limited.origin(), "sk-x")), "请求过于频繁，请 5 秒后再试");

  struct Case {
    const char* key;
    std::string error;
    std::optional<double> remaining;
  } cases[] = {
      {"sk-no-group", "校验 Key 失败 (HTTP 403)：API key is not assigned to any group", std::nullopt},
      {"sk-unknown", "API Key 无效或已被禁用", std::nullopt},
      {"sk-wallet", "", 8.25},
      {"sk-sub-unlimited", "", -1},
      {"sk-sub-none", "", std::nullopt},
      {"sk-rate-only", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto summary = client->LoginWithKey(live.origin(), c.key);
    EXPECT_EQ(failureOf(summary), c.error);
    if (summary) {
      EXPECT_EQ(summary->Remaining, c.remaining);
      EXPECT_TRUE(summary->IsValid);
    }
  }
}

TEST_F(RelayAnswersTest, TwoStepSignIn) {
  live.requireTotp(true);
  useLive(false);
  const std::string before = sessionFile();
  auto first = client->Login(live.origin(), LiveRelay::kEmail, LiveRelay::kPassword);
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first->RequiresTwoFactor);
  EXPECT_EQ(first->UserEmailMasked, "u***@example.com");
  EXPECT_EQ(client->GetSession().Mode, "") << "nothing changes before the code";
  EXPECT_EQ(sessionFile(), before);

  EXPECT_EQ(failureOf(client->Login2FA(live.origin(), first->TempToken, "000000")), "invalid totp code");
  EXPECT_EQ(client->GetSession().Mode, "");
  EXPECT_EQ(failureOf(client->Login2FA(live.origin(), "temp-unknown", LiveRelay::kTotpCode)),
            "Invalid or expired 2FA session");

  auto done = client->Login2FA(live.origin(), first->TempToken, " 123456 ");
  ASSERT_TRUE(done) << done.error();
  const auto session = client->GetSession();
  EXPECT_EQ(session.Mode, "account");
  EXPECT_EQ(session.AccessToken, done->AccessToken);
  EXPECT_EQ(session.Email, LiveRelay::kEmail);
  ASSERT_TRUE(client->GetProfile());
  // A plain sign-in's answer keeps its first shape for the page.
  EXPECT_EQ(encode(*done).find("requires_2fa"), std::string::npos);
}

TEST_F(RelayAnswersTest, ASignInThatWantsACaptchaSaysWhatToDo) {
  useLive(false);
  auto open = client->GetPublicSettings(live.origin());
  ASSERT_TRUE(open) << open.error();
  EXPECT_EQ(open->TurnstileEnabled, false);
  live.requireCaptcha(true);
  auto guarded = client->GetPublicSettings(live.origin() + "/");
  ASSERT_TRUE(guarded);
  EXPECT_EQ(guarded->TurnstileEnabled, true);
  EXPECT_EQ(guarded->SiteName, "Live Relay");
  EXPECT_EQ(failureOf(client->Login(live.origin(), LiveRelay::kEmail, LiveRelay::kPassword)), kCaptchaRequired);
  // A relay without the endpoint: an error the page passes over.
  EXPECT_NE(failureOf(client->GetPublicSettings(relay.origin())), "");
  EXPECT_EQ(client->GetSession().BaseURL, live.origin()) << "reading the settings changes no session";
}

TEST_F(RelayAnswersTest, UsageLinesOfBothShapes) {
  signInAccount();
  relay.replyData("GET", "/api/v1/usage",
                  Json{{"items",
                        {{{"id", 1}, {"input_tokens", 10}, {"output_tokens", 5}, {"total_tokens", 99}, {"cost", 0.5},
                          {"total_cost", 9}, {"duration_ms", 1200}}}},
                       {"total", 1}});
  auto first = client->QueryUsage({});
  ASSERT_TRUE(first) << first.error();
  useLive();
  auto live_ = client->QueryUsage({});
  ASSERT_TRUE(live_) << live_.error();
  EXPECT_EQ(live.requests().back().target, "/api/v1/usage?page=1&page_size=50" + timeZoneParam());

  struct Case {
    const char* name;
    UsageLogItem line;
    double cost;
    std::int64_t totalTokens;
    std::optional<std::int64_t> duration;
  } cases[] = {
      {"as first described", first->Items.at(0), 0.5, 99, 1200},
      {"as the relay sends: total_cost, four counts", live_->Items.at(0), 0.0073, 5230, 2500},
      {"null timings stay absent", live_->Items.at(1), 0.0073, 5230, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(c.line.Cost, c.cost);
    EXPECT_EQ(c.line.TotalTokens, c.totalTokens);
    EXPECT_EQ(c.line.DurationMs, c.duration);
  }
  EXPECT_EQ(live_->Items.at(1).FirstTokenMs, std::nullopt);
  EXPECT_EQ(live_->Items.at(0).ActualCost, 0.0058);
}

TEST_F(RelayAnswersTest, ThePlazaSwitchedOffIsAStateNotAnError) {
  relay.replyData("GET", "/api/v1/model-plaza", Json{{"description", "d"}, {"groups", Json::array()}});
  auto first = client->GetModelPlaza();
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first->Enabled);
  useLive(false);
  auto off = client->GetModelPlaza();
  ASSERT_TRUE(off) << off.error();
  EXPECT_EQ(encodeJSON(toJSON(*off)), R"({"description":"","groups":[],"enabled":false})");
  live.openModelPlaza(true);
  auto on = client->GetModelPlaza();
  ASSERT_TRUE(on) << on.error();
  EXPECT_TRUE(on->Enabled);
  ASSERT_EQ(on->Groups.size(), 1u);
  EXPECT_EQ(on->Groups[0].Models.at(0).Pricing.InputPrice, std::nullopt) << "a null pricing reads as no prices";
}

TEST_F(RelayAnswersTest, RedeemRecordsOfEachTypeAndTheFirstShape) {
  signInAccount();
  relay.replyData("POST", "/api/v1/redeem", Json{{"message", "兑换成功"}, {"type", "balance"}, {"value", 2}});
  auto first = client->RedeemCode("CODE");
  ASSERT_TRUE(first);
  EXPECT_EQ(encodeJSON(toJSON(*first)), R"({"message":"兑换成功","type":"balance","value":2})");
  useLive();
  struct Case {
    const char* code;
    std::string json;
  } cases[] = {
      {"BAL-5", R"({"message":"","type":"balance","value":5})"},
      {"CONC-2", R"({"message":"","type":"concurrency","value":2})"},
      {"SUB-30", R"({"message":"","type":"subscription","value":0,"group_id":3,"validity_days":30})"},
      {"USED", "redeem code already used"},
      {"NOPE", "redeem code not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    auto r = client->RedeemCode(c.code);
    EXPECT_EQ(r ? encodeJSON(toJSON(*r)) : r.error(), c.json);
  }
}

TEST_F(RelayAnswersTest, WhatTheRelayOffersBeyond) {
  useLive();
  auto plans = client->GetSubscriptions();
  ASSERT_TRUE(plans) << plans.error();
  ASSERT_TRUE(*plans);
  ASSERT_EQ((*plans)->size(), 1u);
  EXPECT_EQ(encodeJSON(toJSON((*plans)->at(0))),
            R"({"id":21,"group_id":3,"group_name":"Claude 专线","status":"active","expires_at":"2027-01-01T00:00:00Z",)"
            R"("daily":{"limit_usd":20,"used_usd":7.7,"remaining_usd":12.3,"resets_at":"2027-01-01T00:00:00Z"}})");

  auto notes = client->ListAnnouncements();
  ASSERT_TRUE(notes) << notes.error();
  ASSERT_EQ((*notes)->size(), 2u);
  EXPECT_EQ((*notes)->at(0).NotifyMode, "popup");
  EXPECT_EQ((*notes)->at(0).ReadAt, std::nullopt);
  ASSERT_TRUE(client->MarkAnnouncementRead(1));
  EXPECT_EQ(live.readAnnouncements(), std::set<std::int64_t>{1});
  EXPECT_TRUE(client->ListAnnouncements().value()->at(0).ReadAt);

  auto renamed = client->UpdateAPIKey(11, Json{{"name", " 备用 "}, {"status", "inactive"}, {"quota", 5}});
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_EQ(renamed->Name, "备用");
  EXPECT_EQ(renamed->Status, "inactive");
  EXPECT_EQ(live.requests().back().body, R"({"name":"备用","status":"inactive"})");
  const auto sent = live.requestCount();
  EXPECT_EQ(failureOf(client->UpdateAPIKey(11, Json{{"status", "disabled"}})), "密钥状态只能是 active 或 inactive");
  EXPECT_EQ(live.requestCount(), sent);
  EXPECT_EQ(failureOf(client->UpdateAPIKey(99, Json{{"status", "active"}})), "api key not found");

  auto stats = client->GetUsageStats("2026-12-01", " 2026-12-31 ");
  ASSERT_TRUE(stats) << stats.error();
  ASSERT_TRUE(*stats);
  EXPECT_EQ((*stats)->TotalRequests, 120);
  EXPECT_DOUBLE_EQ((*stats)->TotalActualCost, 10);
  EXPECT_EQ(live.requests().back().target,
            "/api/v1/usage/stats?end_date=2026-12-31&start_date=2026-12-01" + timeZoneParam());
}

TEST_F(RelayAnswersTest, AnOlderRelayWithoutTheseEndpointsHidesThem) {
  signInAccount();
  relay.reply("POST", R"(/api/v1/announcements/\d+/read)", 404, "404 page not found", "text/plain");
  auto plans = client->GetSubscriptions();
  ASSERT_TRUE(plans) << plans.error();
  EXPECT_FALSE(*plans);
  auto notes = client->ListAnnouncements();
  ASSERT_TRUE(notes) << notes.error();
  EXPECT_FALSE(*notes);
  auto stats = client->GetUsageStats("", "");
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_FALSE(*stats);
  EXPECT_EQ(client->GetSession().Mode, "account");
  EXPECT_EQ(relay.requests().at(2).target, "/api/v1/usage/stats" + std::string(timeZoneParam().empty() ? "" : "?") +
                                               timeZoneParam().substr(timeZoneParam().empty() ? 0 : 1));
}

}  // namespace
}  // namespace qv::testing
