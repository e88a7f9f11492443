// Account and key sign-in, the key's usage summary and its model list.
#include <gtest/gtest.h>

#include "app/settings.h"
#include "platform/file_lock.h"
#include "files/write_lock.h"
#include "relay_fixture.h"

namespace qv::testing {
namespace {

// The inherited SetUp has already pointed the client at the fake relay, which is why tests here
// may pass a blank base URL.
class SignInTest : public RelayTest {};

TEST_F(SignInTest, AccountSignInKeepsTheSelectedKey) {
  signInKey("sk-old");
  relay.replyLogin("at-1", "rt-1", "me@example.com");
  // The padding tells the trimming rules apart: URL and e-mail lose their blanks, and the URL its
  // slash too, while the password is sent exactly as typed.
  auto auth = client->Login("  " + relay.origin() + "/  ", "  me@example.com ", " pass word ");
  ASSERT_TRUE(auth) << auth.error();
  EXPECT_EQ(auth->AccessToken, "at-1");
  EXPECT_EQ(auth->User.Email, "me@example.com");

  auto req = relay.requests().at(0);
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.target, "/api/v1/auth/login");
  EXPECT_EQ(req.body, R"({"email":"me@example.com","password":" pass word "})");
  // The session still holds sk-old at this moment, and the login request must not carry it.
  EXPECT_FALSE(req.hasHeader("Authorization"));

  // One expected record serves both memory and file, so the two cannot drift apart unnoticed.
  const SessionState want{.BaseURL = relay.origin(), .Mode = "account", .AccessToken = "at-1",
                          .RefreshToken = "rt-1", .SelectedKey = "sk-old", .Email = "me@example.com"};
  EXPECT_EQ(encode(client->GetSession()), encode(want));
  EXPECT_EQ(sessionFile(), encodeSessionFile(want));
}

TEST_F(SignInTest, FailedAccountSignInChangesOnlyTheBaseURLInMemory) {
  signInKey("sk-old");
  const std::string before = sessionFile();
  // A path on the same server is enough to make a base URL that differs from the stored one.
  const std::string other = relay.origin() + "/other";
  // The HTTP status is 200, so the failure shows only in the envelope's non-zero code; its message
  // becomes the error text as it is.
  relay.reply("POST", "/other/api/v1/auth/login", 200, FakeRelay::envelope(nullptr, 1002, "密码错误"));
  auto auth = client->Login(other + "/", "me@example.com", "bad");
  ASSERT_FALSE(auth);
  EXPECT_EQ(auth.error(), "密码错误");
  auto session = client->GetSession();
  EXPECT_EQ(session.BaseURL, other);
  EXPECT_EQ(session.Mode, "key");
  EXPECT_EQ(session.SelectedKey, "sk-old");
  // The new URL was never saved, so a restart would return to the old one.
  EXPECT_EQ(sessionFile(), before);
}

TEST_F(SignInTest, KeySignInAnswers) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string error;  // "" = success
  };
  Json invalid = FakeRelay::validKeySummary();
  invalid["isValid"] = false;
  // Only 401 is reported as a bad key; the other error statuses give the general text with their
  // number. A summary that says isValid false is still accepted, so callers have to look at that
  // member themselves.
  const std::vector<Case> cases = {
      {"valid_key", 200, encodeJSON(FakeRelay::validKeySummary()), ""},
      {"isValid_false_still_signs_in", 200, encodeJSON(invalid), ""},
      {"401_is_an_invalid_key", 401, R"({"error":"invalid"})", "API Key 无效或已被禁用"},
      {"403_is_a_failed_check", 403, "forbidden", "校验 Key 失败 (HTTP 403)"},
      {"500_is_a_failed_check", 500, "", "校验 Key 失败 (HTTP 500)"},
      {"not_a_summary", 200, R"({"remaining":"lots"})",
       "解析额度信息失败: cannot unmarshal string into value.remaining of type float64"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    // Each case is a relay of its own under its own path.
    const std::string prefix = "/case" + std::to_string(i);
    // The route is registered without the query, because httplib matches on the path alone; the
    // "?days=7" is checked on the recorded target below.
    relay.reply("GET", prefix + "/v1/usage", c.status, c.body);
    // Signing in again on each pass matters: a case that succeeds leaves the session in key mode,
    // and the failing cases must start from an account to show that it survives.
    signInAccount();
    auto summary = client->LoginWithKey(relay.origin() + prefix, " sk-new ");
    auto session = client->GetSession();
    // The base URL is taken over even when the key check fails.
    EXPECT_EQ(session.BaseURL, relay.origin() + prefix);
    if (c.error.empty()) {
      ASSERT_TRUE(summary) << summary.error();
      EXPECT_EQ(summary->Remaining, 42.5);
      // Tokens and e-mail are left empty here: a key sign-in drops the account, whereas an account
      // sign-in keeps the selected key.
      const SessionState want{.BaseURL = relay.origin() + prefix, .Mode = "key", .SelectedKey = "sk-new"};
      EXPECT_EQ(encode(session), encode(want));
      EXPECT_EQ(sessionFile(), encodeSessionFile(want));
    } else {
      ASSERT_FALSE(summary);
      EXPECT_EQ(summary.error(), c.error);
      EXPECT_EQ(session.Mode, "account");
      EXPECT_EQ(session.AccessToken, "at-secret");
    }
    // The log grows across the cases, so the current request is the last one.
    auto req = relay.requests().back();
    EXPECT_EQ(req.target, prefix + "/v1/usage?days=7");
    EXPECT_EQ(req.header("Authorization"), "Bearer sk-new");
    EXPECT_EQ(req.header("Accept"), "application/json");
    EXPECT_FALSE(req.hasHeader("Content-Type"));
  }
}

TEST_F(SignInTest, KeySignInUsesABaseURLEndingInV1AsItIs) {
  // Only the trailing slash is removed before "/v1/usage" is appended, so a base of "/v1/" leads
  // to "/v1/v1/usage".
  relay.reply("GET", "/v1/v1/usage", 200, encodeJSON(FakeRelay::validKeySummary()));
  ASSERT_TRUE(client->LoginWithKey(relay.origin() + "/v1/", "sk-1"));
  EXPECT_EQ(relay.requests().at(0).target, "/v1/v1/usage?days=7");
}

TEST_F(SignInTest, BlankKeyIsRefusedButTheBaseURLIsTaken) {
  // The URL is stored before the key is checked, so it changes although the call fails and sends
  // nothing.
  auto r = client->LoginWithKey("https://other.example//", " \t ");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "API Key 不能为空");
  EXPECT_EQ(client->GetSession().BaseURL, "https://other.example");
  EXPECT_EQ(relay.requestCount(), 0u);
}

TEST_F(SignInTest, BlankBaseURLKeepsTheSessionsOne) {
  relay.replyKeyUsage(FakeRelay::validKeySummary());
  // A blank URL means "keep the current one" here, unlike in SetBaseURL, where it restores the
  // default. The single request reaching the fake relay confirms it.
  ASSERT_TRUE(client->LoginWithKey("   ", "sk-1"));
  EXPECT_EQ(client->GetSession().BaseURL, relay.origin());
  EXPECT_EQ(relay.requestCount(), 1u);
}

TEST_F(SignInTest, KeySignInWithoutAnswer) {
  // With the listener gone the connection itself fails, which takes a different path from an HTTP
  // error status.
  relay.stop();
  auto r = client->LoginWithKey("", "sk-secret-123");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("连接服务器失败: ")) << r.error();
  // Error texts may be shown or logged, so the key must not appear in them.
  EXPECT_EQ(r.error().find("sk-secret-123"), std::string::npos);
}

TEST_F(SignInTest, KeyModeRefusesAccountOperations) {
  relay.replyKeyUsage(FakeRelay::validKeySummary());
  ASSERT_TRUE(client->LoginWithKey("", "sk-1"));
  auto profile = client->GetProfile();
  ASSERT_FALSE(profile);
  EXPECT_EQ(profile.error(), "未登录账号");
  // The one request is the key sign-in; the profile call was refused before anything was sent.
  EXPECT_EQ(relay.requestCount(), 1u);
}

TEST_F(SignInTest, UsageSummaryOfTheSelectedKey) {
  // The fixture sets a base URL but no key, so this call stops before the network.
  auto none = client->GetKeyUsageSummary();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "未设置 API Key");
  EXPECT_EQ(relay.requestCount(), 0u);

  relay.replyKeyUsage(FakeRelay::validKeySummary());
  signInKey("sk-9");
  auto summary = client->GetKeyUsageSummary();
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->PlanName, "Pro");
  EXPECT_EQ(relay.requests().at(0).header("Authorization"), "Bearer sk-9");
}

TEST_F(SignInTest, ModelListIsCleaned) {
  // Ids are trimmed before they are compared, so the padded second entry is a duplicate of the
  // first. The two blank ones are dropped, and five entries become two in their original order.
  relay.replyModels({"claude-sonnet-4-5", "  claude-sonnet-4-5 ", "", "  ", "gpt-5.4"});
  // The model list does not double a "/v1" ending: this base leads to "/v1/models", while the
  // usage check would add a second "/v1".
  auto models = client->FetchKeyModels("  " + relay.origin() + "/v1/ ", " sk-1 ");
  ASSERT_TRUE(models) << models.error();
  EXPECT_EQ(*models, (std::vector<std::string>{"claude-sonnet-4-5", "gpt-5.4"}));
  auto req = relay.requests().at(0);
  EXPECT_EQ(req.target, "/v1/models");
  EXPECT_EQ(req.header("Authorization"), "Bearer sk-1");
  EXPECT_EQ(req.header("Accept"), "application/json");
}

TEST_F(SignInTest, ModelListAnswers) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string error;
    std::vector<std::string> models;
  };
  // Decoding stops after the first JSON value, and a missing data member means no models. The 503
  // case carries a well-formed list to show that the status is judged before the body.
  const std::vector<Case> cases = {
      {"trailing_content_is_not_read", 200, R"({"data":[{"id":"m1"}]} trailing {)", "", {"m1"}},
      {"no_data_is_an_empty_list", 200, R"({"object":"list"})", "", {}},
      {"http_error", 503, R"({"data":[{"id":"m1"}]})", "获取模型列表失败 (HTTP 503)", {}},
      {"wrong_shape", 200, R"({"data":{"id":"m1"}})", "cannot unmarshal object into value.data of type array", {}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string prefix = "/case" + std::to_string(i);
    relay.reply("GET", prefix + "/v1/models", c.status, c.body);
    auto models = client->FetchKeyModels(relay.origin() + prefix, "sk-1");
    if (c.error.empty()) {
      ASSERT_TRUE(models) << models.error();
      EXPECT_EQ(*models, c.models);
    } else {
      ASSERT_FALSE(models);
      EXPECT_EQ(models.error(), c.error);
    }
  }
}

TEST_F(SignInTest, ModelListGuardsAndFailures) {
  auto blank = client->FetchKeyModels(relay.origin(), "  ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "API Key 不能为空");
  EXPECT_EQ(relay.requestCount(), 0u);

  relay.stop();
  auto unreachable = client->FetchKeyModels(relay.origin(), "sk-secret-123");
  ASSERT_FALSE(unreachable);
  EXPECT_FALSE(unreachable.error().empty());
  EXPECT_EQ(unreachable.error().find("sk-secret-123"), std::string::npos);
}

// Keys and tokens holding CR, LF or NUL would become headers of their own:
// nothing is sent and nothing is stored, whichever way they arrive.
TEST_F(SignInTest, KeysAndTokensThatWouldInjectHeaders) {
  // The text after the line break has the form of a complete header, so sending it unchecked would
  // add one to the request.
  const std::string evil = "sk-a\r\nX-Evil: 1";
  signInKey("sk-old");
  const std::string before = sessionFile();

  auto byKey = client->LoginWithKey("", evil);
  ASSERT_FALSE(byKey);
  EXPECT_EQ(byKey.error(), kKeyUnusable);
  auto models = client->FetchKeyModels(relay.origin(), evil);
  ASSERT_FALSE(models);
  auto selected = client->SetSelectedKey(evil);
  ASSERT_FALSE(selected);
  EXPECT_EQ(selected.error(), kKeyUnusable);

  // Here the bad value comes from the relay's own answer, so the login request does go out, and
  // the refusal can come only after the token has been received.
  relay.replyLogin("at-1\r\nX-Evil: 1", "rt-1", "me@example.com");
  auto login = client->Login("", "me@example.com", "pw");
  ASSERT_FALSE(login);
  EXPECT_EQ(client->GetSession().AccessToken, "");
  // This also covers the refused key sign-in and SetSelectedKey above: none of them touched the
  // file.
  EXPECT_EQ(sessionFile(), before);
  EXPECT_EQ(relay.requests().size(), 1u);  // only the login itself

  // A token planted in session.json is refused by the transport.
  signInAccount("at-x\nX-Evil: 1");
  // Loading the file accepted the token, so the refusal comes only when a request is built; the
  // count stays at one.
  auto profile = client->GetProfile();
  ASSERT_FALSE(profile);
  EXPECT_TRUE(profile.error().starts_with("网络请求失败: ")) << profile.error();
  EXPECT_EQ(profile.error().find("at-x"), std::string::npos) << profile.error();
  EXPECT_EQ(relay.requests().size(), 1u);
}

// The same key at another relay: the new base URL is what is saved.
TEST_F(SignInTest, TheSameKeyAtAnotherRelayIsSaved) {
  useSession({.BaseURL = "http://old-relay.invalid", .Mode = "key", .SelectedKey = "sk-same"});
  relay.reply("GET", "/v1/usage", 200, encodeJSON(FakeRelay::validKeySummary()));
  ASSERT_TRUE(client->LoginWithKey(relay.origin(), "sk-same"));
  EXPECT_NE(sessionFile().find(relay.origin()), std::string::npos) << sessionFile();
  EXPECT_EQ(sessionFile().find("old-relay"), std::string::npos) << sessionFile();
}

// A key sign-in that cannot be saved is no sign-in: it would be gone at
// the next start while the page says signed in.
TEST_F(SignInTest, AKeySignInThatCannotBeSavedIsAnError) {
  signInKey("sk-old");
  const std::string before = sessionFile();
  relay.reply("GET", "/v1/usage", 200, encodeJSON(FakeRelay::validKeySummary()));
  // The data folder's lock is held by another process for longer than the wait.
  os::LockHandle other = os::kNoLock;
  ASSERT_EQ(os::tryLockFile(home.dataDir() / kDataFolderLockName, other), 0);
  auto r = client->LoginWithKey(relay.origin(), "sk-new");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("保存登录状态失败: ")) << r.error();
  EXPECT_EQ(client->GetSession().SelectedKey, "sk-old");
  EXPECT_EQ(sessionFile(), before);

  // Signing out waits for the lock as every writer does, and says so.
  auto out = client->ClearSession();
  ASSERT_FALSE(out);
  EXPECT_NE(out.error().find(kDataFolderLockName), std::string::npos) << out.error();
  EXPECT_EQ(sessionFile(), before);
  os::unlockFile(other);
  ASSERT_TRUE(client->ClearSession());
  EXPECT_FALSE(std::filesystem::exists(home.dataDir() / "session.json"));
}

}  // namespace
}  // namespace qv::testing
