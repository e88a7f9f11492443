// The low-balance threshold through the real executable's command line: off
// by default, stored in the data folder, refused when it is no amount.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/run_program.h"
#include "testing/temp_home.h"

namespace qv::testing {
namespace {

TEST(CallLowBalanceTest, OffUntilSetThenStoredBesideTheSession) {
  TempHome home;
  auto fresh = callAssistant("GetLowBalanceThreshold");
  ASSERT_EQ(fresh.exitCode, 0) << fresh.err;
  EXPECT_EQ(fresh.out, "0\n");
  EXPECT_FALSE(std::filesystem::exists(home.dataDir()));

  auto set = callAssistant("SetLowBalanceThreshold", "[12.5]");
  ASSERT_EQ(set.exitCode, 0) << set.err;
  EXPECT_EQ(home.read(home.dataDir() / "low_balance.json"), "{\n  \"threshold\": 12.5\n}");
  if (kPosixModes) {
    auto perms = std::filesystem::status(home.dataDir() / "low_balance.json").permissions();
    EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  EXPECT_EQ(callAssistant("GetLowBalanceThreshold").out, "12.5\n");

  ASSERT_EQ(callAssistant("SetLowBalanceThreshold", "[0]").exitCode, 0);
  EXPECT_EQ(callAssistant("GetLowBalanceThreshold").out, "0\n");
}

TEST(CallLowBalanceTest, RefusesANegativeAmountAndKeepsTheStoredOne) {
  TempHome home;
  ASSERT_EQ(callAssistant("SetLowBalanceThreshold", "[3]").exitCode, 0);
  auto refused = callAssistant("SetLowBalanceThreshold", "[-1]");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "提醒金额需为不小于 0 的数字");
  EXPECT_EQ(callAssistant("GetLowBalanceThreshold").out, "3\n");
}

TEST(CallLowBalanceTest, AFileThatCannotBeReadMeansOff) {
  const char* contents[] = {"not json", "{\"threshold\":-4}", "{\"threshold\":\"5\"}", "[]"};
  for (const char* content : contents) {
    SCOPED_TRACE(content);
    TempHome home;
    home.write(".qorvane-ai-assistant/low_balance.json", content);
    auto run = callAssistant("GetLowBalanceThreshold");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "0\n");
  }
}

}  // namespace
}  // namespace qv::testing
