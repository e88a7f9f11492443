// The account operations: guards, paths, query and body rules, results, and
// the automatic key selection of ListAPIKeys.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "relay_fixture.h"

namespace qv::testing {
namespace {

// Runs the client's account operations against the fixture's fake relay and checks three things:
// the returned value, the error text and the requests the relay recorded. Tests put the session
// into a state with signInAccount, signInKey or useSession, script the relay's answers, and then
// call the client. Recorded requests are read by index, so the order of the calls inside a test
// matters. The key listing tests also compare the session file with the session in memory, because
// a listing can change both.
class AccountTest : public RelayTest {};

// Works on any result type that converts to bool and has error(). Success becomes the empty
// string, so a table can hold one expected string for both outcomes, and error() is read only on
// failure.
std::string errorOf(const auto& outcome) { return outcome ? "" : outcome.error(); }

TEST_F(AccountTest, GuardsSendNothing) {
  // The client is passed in rather than captured, so the same lambdas run once signed out and once
  // in key mode.
  struct Case {
    const char* name;
    std::function<std::string(Client&)> run;
    std::string error;
  };
  // ChangePassword gets a blank old password, which has an error text of its own once an account
  // is signed in (see PasswordChecksComeInOrder). Getting the sign-in text here shows that the
  // session guard comes before the argument checks.
  const std::vector<Case> cases = {
      {"GetProfile", [](Client& c) { return errorOf(c.GetProfile()); }, "未登录账号"},
      {"ListAPIKeys", [](Client& c) { return errorOf(c.ListAPIKeys()); }, "未登录账号"},
      {"ListUsageLogs", [](Client& c) { return errorOf(c.ListUsageLogs(5)); }, "未登录账号"},
      {"QueryUsage", [](Client& c) { return errorOf(c.QueryUsage({})); }, "未登录账号"},
      {"ListAvailableGroups", [](Client& c) { return errorOf(c.ListAvailableGroups()); }, "未登录账号"},
      {"RedeemCode", [](Client& c) { return errorOf(c.RedeemCode("X")); }, "请先使用账号密码登录后再兑换充值"},
      {"CreateAPIKey", [](Client& c) { return errorOf(c.CreateAPIKey("k", 1)); }, "请先使用账号密码登录后再新建密钥"},
      {"DeleteAPIKey", [](Client& c) { return errorOf(c.DeleteAPIKey(1)); }, "请先使用账号密码登录后再删除密钥"},
      {"ChangePassword", [](Client& c) { return errorOf(c.ChangePassword("", "x")); },
       "请先使用账号密码登录后再修改密码"},
  };
  // The signed-out round has to come first: signInKey changes the fixture's session and nothing in
  // the loop signs out again. The expected texts are the same in both rounds, so a stored key does
  // not count as an account.
  for (bool keyMode : {false, true}) {
    if (keyMode) signInKey();
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (keyMode ? " in key mode" : " signed out"));
      EXPECT_EQ(c.run(*client), c.error);
    }
  }
  // Checked once, after 9 operations in 2 modes. A single request from any of the 18 calls would
  // raise the count above 0.
  EXPECT_EQ(relay.requestCount(), 0u);
}

TEST_F(AccountTest, ModelPlazaIsPublic) {
  relay.replyData("GET", "/api/v1/model-plaza",
                  Json{{"description", "d"}, {"groups", {{{"id", 1}, {"name", "g"}, {"models", Json::array()}}}}});
  // The first call runs before signInAccount and the second after it, which is why request 0 must
  // lack the Authorization header and request 1 must carry the token.
  auto plaza = client->GetModelPlaza();
  ASSERT_TRUE(plaza) << plaza.error();
  EXPECT_EQ(plaza->Groups.at(0).Name, "g");
  signInAccount("at-1");
  ASSERT_TRUE(client->GetModelPlaza());
  auto requests = relay.requests();
  EXPECT_FALSE(requests.at(0).hasHeader("Authorization"));
  EXPECT_EQ(requests.at(1).header("Authorization"), "Bearer at-1");
}

TEST_F(AccountTest, ProfileUsesTheAccessToken) {
  signInAccount("at-7");
  relay.replyData("GET", "/api/v1/user/profile", Json{{"id", 3}, {"email", "a@b.c"}, {"balance", 9.75}});
  auto profile = client->GetProfile();
  ASSERT_TRUE(profile) << profile.error();
  // 9.75 has an exact binary form, so plain equality holds without a tolerance.
  EXPECT_EQ(profile->Balance, 9.75);
  EXPECT_EQ(relay.requests().at(0).header("Authorization"), "Bearer at-7");
}

TEST_F(AccountTest, UsageLogsDefaultToTwentyRows) {
  signInAccount();
  relay.replyData("GET", "/api/v1/usage", Json{{"items", {{{"id", 1}, {"model", "m"}}}}, {"total", 1}});
  auto none = client->ListUsageLogs(0);
  ASSERT_TRUE(none) << none.error();
  ASSERT_TRUE(*none);
  EXPECT_EQ((*none)->at(0).Model, "m");
  ASSERT_TRUE(client->ListUsageLogs(7));
  EXPECT_EQ(relay.requests().at(0).target, "/api/v1/usage?page=1&page_size=20" + timeZoneParam());
  EXPECT_EQ(relay.requests().at(1).target, "/api/v1/usage?page=1&page_size=7" + timeZoneParam());
}

TEST_F(AccountTest, UsageQueryEncoding) {
  // Dates are read in the user's zone, not the relay's.
  signInAccount();
  const std::string zone = timeZoneParam();
  relay.replyData("GET", "/api/v1/usage", Json{{"total", 12}, {"page", 9}, {"page_size", 99}});
  struct Case {
    const char* name;
    UsageQuery query;
    std::string target;
  };
  const std::vector<Case> cases = {
      {"empty_filter", {}, "/api/v1/usage?page=1&page_size=50" + zone},
      {"negative_page", {.Page = -3, .PageSize = -1, .APIKeyID = -5, .GroupID = 0},
       "/api/v1/usage?page=1&page_size=50" + zone},
      {"sorted_trimmed_and_plus_for_blank",
       {.StartDate = "  2024-01-01 ", .APIKeyID = 7, .Model = "a b"},
       "/api/v1/usage?api_key_id=7&model=a+b&page=1&page_size=50&start_date=2024-01-01" + zone},
      {"every_parameter",
       {.Page = 2, .PageSize = 10, .StartDate = "2024-01-01", .EndDate = "2024-01-31", .APIKeyID = 3,
        .Model = "x/y&z=1~_.-中", .GroupID = 4},
       "/api/v1/usage?api_key_id=3&end_date=2024-01-31&group_id=4&model=x%2Fy%26z%3D1~_.-%E4%B8%AD&page=2&"
       "page_size=10&start_date=2024-01-01" + zone},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    auto result = client->QueryUsage(cases[i].query);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(relay.requests().at(i).target, cases[i].target);
    // The requested page is echoed, items are a list even when none came.
    EXPECT_EQ(result->Page, cases[i].query.Page > 0 ? cases[i].query.Page : 1);
    EXPECT_EQ(result->Total, 12);
    EXPECT_EQ(encode(result->Items), "[]");
  }
}

TEST_F(AccountTest, ListResultsAreNullWhenTheRelaySendsNoItems) {
  signInAccount();
  FakeRelay& r = relay;
  // Null and empty stay apart in the three answers: null items give a null list, null data gives a
  // null list as well, and an empty items array gives [].
  r.reply("GET", "/api/v1/keys", 200, FakeRelay::envelope(Json{{"items", nullptr}, {"total", 0}}));
  r.reply("GET", "/api/v1/groups/available", 200, FakeRelay::envelope(nullptr));
  r.reply("GET", "/api/v1/usage", 200, FakeRelay::envelope(Json{{"items", Json::array()}}));
  auto keys = client->ListAPIKeys();
  ASSERT_TRUE(keys) << keys.error();
  EXPECT_EQ(encode(*keys), "null");
  auto groups = client->ListAvailableGroups();
  ASSERT_TRUE(groups) << groups.error();
  EXPECT_EQ(encode(*groups), "null");
  auto logs = client->ListUsageLogs(1);
  ASSERT_TRUE(logs) << logs.error();
  EXPECT_EQ(encode(*logs), "[]");
}

TEST_F(AccountTest, ItemsThatDoNotFitGiveTheReadersText) {
  signInAccount();
  relay.replyData("GET", "/api/v1/keys", Json{{"items", {{{"id", "x"}}}}});
  auto keys = client->ListAPIKeys();
  ASSERT_FALSE(keys);
  // The path in the text starts at the items list and not at the whole answer: value[0] is the
  // first item and id is the member that did not fit.
  EXPECT_EQ(keys.error(), "cannot unmarshal string into value[0].id of type int64");
}

TEST_F(AccountTest, ListingKeysSelectsTheFirstOnlyWhenNoneIsSelected) {
  relay.replyData("GET", "/api/v1/keys",
                  Json{{"items", {{{"id", 1}, {"key", "sk-first"}}, {{"id", 2}, {"key", "sk-second"}}}}, {"total", 2}});
  signInAccount();
  auto keys = client->ListAPIKeys();
  ASSERT_TRUE(keys) << keys.error();
  EXPECT_EQ((*keys)->size(), 2u);
  EXPECT_EQ(relay.requests().at(0).target, "/api/v1/keys?page=1&page_size=100");
  // Neither key carries a status here, and the first one is still taken, so a missing status does
  // not rule a key out.
  EXPECT_EQ(client->GetSession().SelectedKey, "sk-first");
  // The choice must reach the session file as well as memory, otherwise it would be lost with the
  // client.
  EXPECT_EQ(sessionFile(), encodeSessionFile(client->GetSession()));

  // This selected key is not in the relay's list. It is still kept: a listing fills an empty
  // selection but does not correct an existing one.
  useSession({.Mode = "account", .AccessToken = "t", .SelectedKey = "sk-mine"});
  // Read after useSession, so that a later difference can only come from the listing. The
  // comparison is by content.
  const std::string before = sessionFile();
  ASSERT_TRUE(client->ListAPIKeys());
  EXPECT_EQ(client->GetSession().SelectedKey, "sk-mine");
  EXPECT_EQ(sessionFile(), before);
}

// A key the relay reports disabled, expired or used up is never chosen as
// the key in use; with none usable, none is chosen.
TEST_F(AccountTest, ListingKeysSelectsTheFirstUsableKey) {
  // The usable key stands third, so position alone does not decide. The mixed letter case matters
  // too: "Expired" is passed over just like "disabled", and "Active" is accepted.
  relay.replyData("GET", "/api/v1/keys",
                  Json{{"items", Json::array({{{"id", 1}, {"key", "sk-off"}, {"status", "disabled"}},
                                              {{"id", 2}, {"key", "sk-gone"}, {"status", "Expired"}},
                                              {{"id", 3}, {"key", "sk-on"}, {"status", "Active"}}})}});
  useSession({.Mode = "account", .AccessToken = "t"});
  ASSERT_TRUE(client->ListAPIKeys());
  EXPECT_EQ(client->GetSession().SelectedKey, "sk-on");
}

TEST_F(AccountTest, ListingOnlyUnusableKeysSelectsNone) {
  relay.replyData("GET", "/api/v1/keys",
                  Json{{"items", Json::array({{{"id", 1}, {"key", "sk-off"}, {"status", "quota_exceeded"}}})}});
  useSession({.Mode = "account", .AccessToken = "t"});
  const std::string before = sessionFile();
  ASSERT_TRUE(client->ListAPIKeys());
  // With nothing to select, the listing still succeeds, the selection stays empty and the session
  // file keeps its content.
  EXPECT_EQ(client->GetSession().SelectedKey, "");
  EXPECT_EQ(sessionFile(), before);
}

TEST_F(AccountTest, ConcurrentListingsAndReadsAgreeOnTheFirstKey) {
  relay.replyData("GET", "/api/v1/keys", Json{{"items", {{{"id", 1}, {"key", "sk-first"}}, {{"id", 2}, {"key", "sk-2"}}}}});
  relay.replyData("GET", "/api/v1/user/profile", Json{{"id", 1}});
  signInAccount();
  std::vector<std::thread> threads;
  // Each thread writes only to its own element and the vector is not resized, so no lock is
  // needed. The main thread reads the texts after the joins.
  std::vector<std::string> errors(6);
  for (int i = 0; i < 6; ++i) {
    // The index is captured by value because the loop goes on changing it. The other captures are
    // references to locals that outlive the threads, which are joined before the test ends.
    threads.emplace_back([&, i] {
      for (int round = 0; round < 5; ++round) {
        // Threads 0, 2 and 4 list keys while 1, 3 and 5 read the profile and the session, so the
        // automatic selection is written while other threads read it.
        if (i % 2 == 0) {
          auto keys = client->ListAPIKeys();
          if (!keys) errors[i] = keys.error();
        } else {
          auto profile = client->GetProfile();
          if (!profile) errors[i] = profile.error();
          const std::string key = client->GetSession().SelectedKey;
          // An empty key is allowed, since a reader may run before the first listing has finished.
          // Once a key is visible it must be sk-first.
          if (!key.empty() && key != "sk-first") errors[i] = "saw " + key;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
  EXPECT_EQ(client->GetSession().SelectedKey, "sk-first");
  EXPECT_EQ(sessionFile(), encodeSessionFile(client->GetSession()));
}

TEST_F(AccountTest, RedeemSendsTheTrimmedCode) {
  signInAccount();
  relay.replyData("POST", "/api/v1/redeem", Json{{"message", "ok"}, {"type", "balance"}, {"value", 10}});
  // Blanks and the line break around the code are removed before it goes into the body.
  auto redeemed = client->RedeemCode("  CODE-1 \n");
  ASSERT_TRUE(redeemed) << redeemed.error();
  EXPECT_EQ(encode(*redeemed), R"({"message":"ok","type":"balance","value":10})");
  EXPECT_EQ(relay.requests().at(0).body, R"({"code":"CODE-1"})");
}

TEST_F(AccountTest, CreateKeyBodies) {
  signInAccount();
  relay.replyData("POST", "/api/v1/keys", Json{{"id", 5}, {"name", "n"}, {"key", "sk-new"}});
  struct Case {
    std::string name;
    // Optional, so that a group that was not given can be told from 0 in the call, although both
    // lead to the same body.
    std::optional<std::int64_t> group;
    std::string body;
  };
  // A name that is blank after trimming is replaced by the default name. group_id is sent only
  // when positive: nullopt, 0 and -2 all leave it out, and 3 is sent.
  const std::vector<Case> cases = {
      {"  ", std::nullopt, R"({"name":"新密钥"})"},
      {" mine ", 0, R"({"name":"mine"})"},
      {"mine", -2, R"({"name":"mine"})"},
      {"mine", 3, R"({"group_id":3,"name":"mine"})"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto created = client->CreateAPIKey(cases[i].name, cases[i].group);
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(created->Key, "sk-new");
    EXPECT_EQ(relay.requests().at(i).body, cases[i].body);
  }
  EXPECT_EQ(client->GetSession().SelectedKey, "");  // the page selects the new key itself
}

TEST_F(AccountTest, DeleteKey) {
  signInAccount();
  // The path is a pattern that matches any numeric id, so it is the target check below that proves
  // 42 was sent. The answer carries null data, which a deletion accepts.
  relay.reply("DELETE", R"(/api/v1/keys/\d+)", 200, FakeRelay::envelope(nullptr, 0, "deleted"));
  ASSERT_TRUE(client->DeleteAPIKey(42));
  auto req = relay.requests().at(0);
  EXPECT_EQ(req.method, "DELETE");
  EXPECT_EQ(req.target, "/api/v1/keys/42");
}

TEST_F(AccountTest, PasswordChecksComeInOrder) {
  signInAccount();
  relay.replyData("PUT", "/api/v1/user/password", nullptr);
  struct Case {
    std::string oldPassword, newPassword, error, body;
  };
  const std::vector<Case> cases = {
      {" \t", "abc", "请输入当前原密码", ""},
      {"old", "12345", "新密码长度至少需要 6 位", ""},
      {" old ", "密码", "", R"({"new_password":"密码","old_password":" old "})"},
      {"old", " 12345", "", R"({"new_password":" 12345","old_password":"old"})"},
  };
  std::size_t sent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.oldPassword + "/" + c.newPassword);
    EXPECT_EQ(errorOf(client->ChangePassword(c.oldPassword, c.newPassword)), c.error);
    if (c.body.empty()) {
      EXPECT_EQ(relay.requestCount(), sent);
    } else {
      EXPECT_EQ(relay.requests().at(sent++).body, c.body);
      // The relay revokes every token on a change: the account signs in
      // again with the new password at once.
      const auto again = relay.requests().at(sent++);
      EXPECT_EQ(again.path, "/api/v1/auth/login");
      EXPECT_EQ(again.body, encodeJSON(Json{{"email", "a@b.c"}, {"password", c.newPassword}}));
    }
  }
}

}  // namespace
}  // namespace qv::testing
