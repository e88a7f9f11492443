// A session that lasts: an expired access token is renewed once with the
// rotating refresh token and the call repeated; a session the relay no
// longer accepts ends with "登录已过期，请重新登录", keeping the relay, the
// e-mail and the key.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "relay/relay_fixture.h"
#include "testing/live_relay.h"

namespace qv::testing {
namespace {

class SessionRenewalTest : public ::testing::Test {
 protected:
  // A stored account session holding a pair the relay issued.
  LiveRelay::Pair signIn() {
    auto pair = relay.issuePair();
    store({.BaseURL = relay.origin(), .Mode = "account", .AccessToken = pair.accessToken,
           .RefreshToken = pair.refreshToken, .SelectedKey = "sk-live-1", .Email = LiveRelay::kEmail});
    EXPECT_TRUE(client->LoadSession());
    return pair;
  }
  void store(const SessionState& session) {
    ASSERT_TRUE(writeSessionFile(home.dataDir() / "session.json", session));
  }
  SessionState stored() { return readSessionFile(home.dataDir() / "session.json").value_or(SessionState{}); }

  TempHome home;
  std::unique_ptr<Platform> platform = newNativePlatform();
  LiveRelay relay;
  std::unique_ptr<Client> client = NewClient(*platform);
};

TEST_F(SessionRenewalTest, Cases) {
  const SessionState expired{.Mode = "", .SelectedKey = "sk-live-1", .Email = LiveRelay::kEmail};
  struct Case {
    const char* name;
    std::function<void(LiveRelay&)> meanwhile;  // what happens at the relay after sign-in
    std::function<std::string(Client&)> call;
    std::string error;
    bool signedIn;   // still in account mode afterwards, with a working token
    int refreshes;   // refresh tokens spent
  } cases[] = {
      {"our own password change keeps the session", [](LiveRelay&) {},
       [](Client& c) {
         if (auto r = c.ChangePassword(LiveRelay::kPassword, "new-password-1"); !r) return r.error();
         return failureOf(c.GetProfile());
       },
       "", true, 0},
      {"expired token is renewed and the call repeated", [](LiveRelay& r) { r.expireAccessTokens(); },
       [](Client& c) { return failureOf(c.GetProfile()); }, "", true, 1},
      {"renewal refused ends the session", [](LiveRelay& r) {
         r.expireAccessTokens();
         r.expireRefreshTokens();
       },
       [](Client& c) { return failureOf(c.ListAPIKeys()); }, kSessionExpired, false, 0},
      {"revoked by a password change elsewhere", [](LiveRelay& r) { r.changePasswordElsewhere("changed-1"); },
       [](Client& c) { return failureOf(c.GetProfile()); }, kSessionExpired, false, 0},
      {"the plaza renews too, for a plaza that wants a sign-in", [](LiveRelay& r) {
         r.openModelPlaza(true, true);
         r.expireAccessTokens();
       },
       [](Client& c) { return failureOf(c.GetModelPlaza()); }, "", true, 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    signIn();
    const int refreshesBefore = relay.refreshCount();
    c.meanwhile(relay);
    EXPECT_EQ(c.call(*client), c.error);
    const SessionState now = client->GetSession();
    EXPECT_EQ(encode(stored()), encode(now)) << "the file holds what memory holds";
    EXPECT_EQ(now.BaseURL, relay.origin());
    EXPECT_EQ(now.Email, LiveRelay::kEmail);
    EXPECT_EQ(now.SelectedKey, "sk-live-1");
    if (c.signedIn) {
      EXPECT_EQ(now.Mode, "account");
      EXPECT_TRUE(client->GetProfile()) << "the stored token works";
    } else {
      SessionState want = expired;
      want.BaseURL = relay.origin();
      EXPECT_EQ(encode(now), encode(want));
    }
    EXPECT_EQ(relay.refreshCount() - refreshesBefore, c.refreshes);
    EXPECT_EQ(relay.spentRefreshCount(), 0);
    relay.openModelPlaza(false);
  }
}

TEST_F(SessionRenewalTest, ATokenAnotherProcessRenewedIsTakenUpWithoutSpendingAnother) {
  const auto old = signIn();
  relay.expireAccessTokens();
  // Another process renewed meanwhile and stored its pair.
  const auto renewed = relay.issuePair();
  store({.BaseURL = relay.origin(), .Mode = "account", .AccessToken = renewed.accessToken,
         .RefreshToken = renewed.refreshToken, .Email = LiveRelay::kEmail});
  ASSERT_TRUE(client->GetProfile());
  EXPECT_EQ(client->GetSession().AccessToken, renewed.accessToken);
  EXPECT_EQ(relay.refreshCount(), 0);

  // The stored pair has expired as well by the next call: renewed properly.
  relay.expireAccessTokens();
  ASSERT_TRUE(client->GetProfile());
  EXPECT_EQ(relay.refreshCount(), 1);
  EXPECT_NE(client->GetSession().AccessToken, old.accessToken);
}

TEST_F(SessionRenewalTest, ASaveKeepsTheTokensAnotherProcessRenewed) {
  signIn();
  // Another process renewed: its pair is in the file, not in this memory.
  const auto renewed = relay.issuePair();
  store({.BaseURL = relay.origin(), .Mode = "account", .AccessToken = renewed.accessToken,
         .RefreshToken = renewed.refreshToken, .SelectedKey = "sk-live-1", .Email = LiveRelay::kEmail});
  ASSERT_TRUE(client->SetSelectedKey("sk-other"));
  EXPECT_EQ(stored().RefreshToken, renewed.refreshToken) << "a spent refresh token was written back";
  EXPECT_EQ(stored().SelectedKey, "sk-other");
  EXPECT_EQ(client->GetSession().AccessToken, renewed.accessToken);

  // A sign-in of this process is its own pair, written as it is.
  auto fresh = client->Login(relay.origin(), LiveRelay::kEmail, LiveRelay::kPassword);
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(stored().AccessToken, fresh->AccessToken);
}

TEST_F(SessionRenewalTest, ConcurrentCallsOfOneProcessSpendOneRefreshToken) {
  signIn();
  relay.expireAccessTokens();
  relay.delayRefresh(std::chrono::milliseconds(200));
  std::vector<std::thread> calls;
  std::vector<std::string> errors(6);
  for (std::size_t i = 0; i < errors.size(); ++i) {
    calls.emplace_back([&, i] { errors[i] = failureOf(client->GetProfile()); });
  }
  for (auto& t : calls) t.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
  EXPECT_EQ(relay.refreshCount(), 1);
  EXPECT_EQ(relay.spentRefreshCount(), 0);
}

TEST_F(SessionRenewalTest, ARelayWithoutTokenWordsKeepsItsOwnTexts) {
  // The relay the program was first written for answers 401 with an
  // envelope: no renewal, the session stays.
  FakeRelay plain;
  plain.reply("GET", "/api/v1/user/profile", 401, FakeRelay::envelope(nullptr, 401, ""));
  ASSERT_TRUE(client->SetBaseURL(plain.origin()));
  store({.BaseURL = plain.origin(), .Mode = "account", .AccessToken = "at", .RefreshToken = "rt", .Email = "a@b.c"});
  ASSERT_TRUE(client->LoadSession());
  EXPECT_EQ(failureOf(client->GetProfile()), "请求失败 (401)");
  EXPECT_EQ(client->GetSession().Mode, "account");
  EXPECT_EQ(plain.requestCount(), 1u);
}

TEST_F(SessionRenewalTest, LogoutRevokesTheRefreshTokenAndNeverFails) {
  const auto pair = signIn();
  ASSERT_TRUE(client->Logout());
  EXPECT_EQ(relay.loggedOut(), std::set<std::string>{pair.refreshToken});
  EXPECT_EQ(client->GetSession().Mode, "");
  EXPECT_FALSE(std::filesystem::exists(home.dataDir() / "session.json"));

  // A relay that is gone: the local sign-out happens all the same.
  signIn();
  relay.stop();
  ASSERT_TRUE(client->Logout());
  EXPECT_EQ(client->GetSession().AccessToken, "");
}

}  // namespace
}  // namespace qv::testing
