// A session shared by processes: the window, `serve` and `call` read the one
// "session.json". When the access token expires under several of them at
// once, one spends the refresh token and the others take up its result.
#include <gtest/gtest.h>

#include <thread>

#include "relay/session_store.h"
#include "testing/live_relay.h"
#include "testing/run_program.h"
#include "testing/temp_home.h"

namespace qv::testing {
namespace {

class CallSessionTest : public ::testing::Test {
 protected:
  void signIn() {
    auto pair = relay.issuePair();
    ASSERT_TRUE(writeSessionFile(home.dataDir() / "session.json",
                                 {.BaseURL = relay.origin(), .Mode = "account", .AccessToken = pair.accessToken,
                                  .RefreshToken = pair.refreshToken, .Email = LiveRelay::kEmail}));
  }
  SessionState stored() { return readSessionFile(home.dataDir() / "session.json").value_or(SessionState{}); }

  TempHome home;
  LiveRelay relay;
};

TEST_F(CallSessionTest, TwoProcessesRenewingAtOnceSpendOneRefreshToken) {
  signIn();
  relay.expireAccessTokens();
  // Long enough that the second process asks while the first one waits.
  relay.delayRefresh(std::chrono::milliseconds(600));
  ProgramRun runs[2];
  std::thread first([&] { runs[0] = callAssistant("GetProfile"); });
  std::thread second([&] { runs[1] = callAssistant("ListAPIKeys"); });
  first.join();
  second.join();
  for (const auto& run : runs) EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(relay.refreshCount(), 1);
  EXPECT_EQ(relay.spentRefreshCount(), 0);
  EXPECT_EQ(stored().Mode, "account");

  // The stored pair is the renewed one: the next process goes straight in.
  auto next = callAssistant("GetProfile");
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_EQ(relay.refreshCount(), 1);
}

TEST_F(CallSessionTest, AnEndedSessionTellsTheUserAndKeepsTheEmail) {
  signIn();
  relay.changePasswordElsewhere("changed-elsewhere");
  auto run = callAssistant("GetProfile");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "登录已过期，请重新登录");
  auto session = callAssistant("GetSession");
  EXPECT_EQ(session.out, R"({"base_url":")" + relay.origin() +
                             R"(","mode":"","access_token":"","refresh_token":"","selected_key":"","email":")" +
                             LiveRelay::kEmail + "\"}\n");
}

TEST_F(CallSessionTest, SignOutTellsTheRelay) {
  signIn();
  const std::string refreshToken = stored().RefreshToken;
  auto run = callAssistant("Logout");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(relay.loggedOut(), std::set<std::string>{refreshToken});
  EXPECT_FALSE(std::filesystem::exists(home.dataDir() / "session.json"));
}

TEST_F(CallSessionTest, UsageQueriesSendTheUsersTimeZone) {
  signIn();
  home.setEnv("TZ", "Asia/Shanghai");
  auto run = callAssistant("QueryUsage", R"([{"start_date":"2026-12-31","end_date":"2026-12-31"}])");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(relay.requests().back().target,
            "/api/v1/usage?end_date=2026-12-31&page=1&page_size=50&start_date=2026-12-31&timezone=Asia%2FShanghai");
  // The cost of a line as the relay sends it ("total_cost", no "cost").
  EXPECT_NE(run.out.find(R"("cost":0.0073)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(R"("duration_ms":null)"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace qv::testing
