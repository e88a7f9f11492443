// The self-update hand-over: the helper's arguments, names beside the
// executable, and (POSIX) the swap itself run against real files and
// programs: a normal update, a held old process, a new version that fails at
// once, a staged file that differs.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

#include <chrono>
#include <thread>

#include "support/utf8_path.h"
#include "platform/sha256.h"
#include "testing/temp_home.h"
#include "update_test_platform.h"
#include "updater/handover.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(UpdateHandover, ArgumentsSurviveTheRoundTrip) {
  const HandoverPlan plan{.oldProcessID = 4242,
                          .executable = pathFromUTF8("C:\\用户\\100% & (x) ^ !a!\\qorvane-assistant.exe"),
                          .staged = pathFromUTF8("C:\\用户\\100% & (x) ^ !a!\\qorvane-assistant.exe.update-17"),
                          .sha256 = std::string(64, 'a'),
                          .size = 123456789012,
                          .version = "9.1.0"};
  auto back = parseHandoverArguments(handoverArguments(plan));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->oldProcessID, plan.oldProcessID);
  EXPECT_EQ(back->executable, plan.executable);
  EXPECT_EQ(back->staged, plan.staged);
  EXPECT_EQ(back->sha256, plan.sha256);
  EXPECT_EQ(back->size, plan.size);
  EXPECT_EQ(back->version, "9.1.0");
  // A helper started without a version (an update from an older program).
  HandoverPlan unnamed = plan;
  unnamed.version.clear();
  auto plain = parseHandoverArguments(handoverArguments(unnamed));
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->version, "");

  const std::vector<std::vector<std::string>> broken = {
      {},
      {"--pid", "x", "--exe", "a", "--staged", "b", "--sha256", std::string(64, 'a'), "--size", "1"},
      {"--pid", "1", "--exe", "a", "--staged", "b", "--sha256", "short", "--size", "1"},
      {"--pid", "1", "--exe", "a", "--staged", "b", "--sha256", std::string(64, 'a')},
      {"--pid", "1", "--exe", "a", "--staged", "b", "--sha256", std::string(64, 'a'), "--size"},
  };
  for (const auto& args : broken) EXPECT_FALSE(parseHandoverArguments(args)) << args.size();
}

TEST(UpdateHandover, NamesBesideTheExecutable) {
  const fs::path dir = pathFromUTF8("/opt/小助理 100%");
  EXPECT_EQ(updateBackupPath(dir / "qorvane-assistant.exe"), dir / "qorvane-assistant.old.exe");
  EXPECT_EQ(updateBackupPath(dir / "qorvane-assistant"), dir / "qorvane-assistant.old");
  EXPECT_EQ(stagedUpdatePath(dir / "qorvane-assistant.exe", 1700000000),
            dir / "qorvane-assistant.exe.update-1700000000");
}

TEST(UpdateHandover, OutcomeIsShownOnce) {
  testing::TempHome home;
  testing::UpdateTestPlatform platform(home.path(), home.path() / "exe", 1);
  EXPECT_EQ(readAndClearUpdateOutcome(platform), "");
  auto path = updateOutcomePath(platform);
  ASSERT_TRUE(path);
  testing::writeFile(*path, "{\n  \"message\": \"更新失败：x，已恢复原版本\"\n}\n");
  EXPECT_EQ(readAndClearUpdateOutcome(platform), "更新失败：x，已恢复原版本");
  EXPECT_EQ(readAndClearUpdateOutcome(platform), "");
}

// The page reads the record, shows it, and only then removes it: a start
// that could not show it leaves it for the next one.
TEST(UpdateHandover, OutcomeStaysUntilDismissed) {
  testing::TempHome home;
  testing::UpdateTestPlatform platform(home.path(), home.path() / "exe", 1);
  EXPECT_EQ(readUpdateOutcome(platform).Message, "");
  auto path = updateOutcomePath(platform);
  ASSERT_TRUE(path);
  testing::writeFile(*path, "{\n  \"message\": \"更新失败：x，已恢复原版本\",\n  \"version\": \"9.1.0\"\n}\n");
  for (int read = 0; read < 2; ++read) {
    auto outcome = readUpdateOutcome(platform);
    EXPECT_EQ(outcome.Message, "更新失败：x，已恢复原版本");
    EXPECT_EQ(outcome.Version, "9.1.0");
  }
  removeUpdateOutcome(platform);
  EXPECT_FALSE(fs::exists(*path));
  EXPECT_EQ(readUpdateOutcome(platform).Message, "");
  // A damaged record reads as none.
  testing::writeFile(*path, "{not json");
  EXPECT_EQ(readUpdateOutcome(platform).Message, "");
}

#ifndef _WIN32

// A process id that belongs to no process.
constexpr long kEndedProcess = 0x3FFFFFF0;

// An application folder with a "running" old version and a staged new one;
// each version is a small script that records that it ran.
class HandoverSwap : public ::testing::Test {
 protected:
  HandoverSwap()
      : dir_(home_.path() / pathFromUTF8("QorvaneAPI 小助理 100% & (x) ^ !a!")),
        exe_(dir_ / "qorvane-assistant"),
        staged_(stagedUpdatePath(exe_, 17)),
        marker_(home_.path() / "ran.txt"),
        platform_(home_.path() / "tmp", exe_, 1) {
    fs::create_directories(dir_);
    oldVersion_ = version("old", 0);
    install(exe_, oldVersion_);
  }

  // A version that records its start and exits with `exitCode` at once.
  std::string version(const std::string& name, int exitCode) const {
    return "#!/bin/sh\necho " + name + " >> '" + marker_.string() + "'\nexit " + std::to_string(exitCode) + "\n";
  }
  // A version whose window stays open past the start grace of these tests.
  std::string runningVersion(const std::string& name) const {
    return "#!/bin/sh\necho " + name + " >> '" + marker_.string() + "'\nexec sleep 3\n";
  }
  static void install(const fs::path& path, const std::string& text) {
    testing::writeFile(path, text);
    fs::permissions(path, static_cast<fs::perms>(0755));
  }
  HandoverPlan stage(const std::string& text) {
    install(staged_, text);
    return {.oldProcessID = kEndedProcess, .executable = exe_, .staged = staged_, .sha256 = sha256Hex(text),
            .size = static_cast<std::int64_t>(text.size()), .version = "9.1.0"};
  }

  testing::TempHome home_;
  fs::path dir_, exe_, staged_, marker_;
  testing::UpdateTestPlatform platform_;
  std::string oldVersion_;
};

TEST_F(HandoverSwap, NewVersionTakesOver) {
  const std::string newVersion = runningVersion("new");
  std::vector<std::string> steps;
  HandoverHooks hooks{.stopBackgroundGateway = [&] { steps.push_back("stop"); },
                      .startBackgroundGateway = [&] { steps.push_back("start"); }};
  EXPECT_EQ(runHandover(platform_, stage(newVersion), hooks, 1s), 0);
  EXPECT_EQ(testing::readFile(exe_), newVersion);
  EXPECT_EQ(testing::readFile(marker_), "new\n");
  EXPECT_FALSE(fs::exists(staged_));
  EXPECT_FALSE(fs::exists(updateBackupPath(exe_))) << "removed once the new one started";
  EXPECT_EQ(steps, (std::vector<std::string>{"stop", "start"}));
  EXPECT_EQ(readAndClearUpdateOutcome(platform_), "");
  EXPECT_TRUE(platform_.started().empty()) << "the old version is not started again";
}

TEST_F(HandoverSwap, NewVersionFailingAtOnceGivesTheOldOneBack) {
  EXPECT_EQ(runHandover(platform_, stage(version("broken", 3)), {}, 2s), 1);
  EXPECT_EQ(testing::readFile(exe_), oldVersion_);
  EXPECT_NE(fs::status(exe_).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_FALSE(fs::exists(staged_));
  EXPECT_FALSE(fs::exists(updateBackupPath(exe_)));
  EXPECT_EQ(testing::readFile(marker_), "broken\n");
  ASSERT_EQ(platform_.started().size(), 1u);
  EXPECT_EQ(platform_.started()[0].program, exe_) << "the old version is started again";
  const auto outcome = readUpdateOutcome(platform_);
  EXPECT_EQ(outcome.Message, "更新失败：新版程序启动后立即退出（退出码 3），已恢复原版本");
  EXPECT_EQ(outcome.Version, "9.1.0") << "the version that failed is named";
  EXPECT_EQ(readAndClearUpdateOutcome(platform_), "更新失败：新版程序启动后立即退出（退出码 3），已恢复原版本");
}

// Any exit within the grace is a failed start, exit code 0 included: the
// window of a version that started must still be open.
TEST_F(HandoverSwap, NewVersionEndingAtOnceWithZeroGivesTheOldOneBack) {
  EXPECT_EQ(runHandover(platform_, stage(version("quits", 0)), {}, 2s), 1);
  EXPECT_EQ(testing::readFile(exe_), oldVersion_);
  EXPECT_FALSE(fs::exists(updateBackupPath(exe_)));
  ASSERT_EQ(platform_.started().size(), 1u);
  EXPECT_EQ(readAndClearUpdateOutcome(platform_), "更新失败：新版程序启动后立即退出（退出码 0），已恢复原版本");
}

TEST_F(HandoverSwap, StagedFileThatDiffersIsNotSwappedIn) {
  HandoverPlan plan = stage(version("new", 0));
  testing::writeFile(staged_, "cut short");
  EXPECT_EQ(runHandover(platform_, plan, {}, 1s), 1);
  EXPECT_EQ(testing::readFile(exe_), oldVersion_);
  EXPECT_FALSE(fs::exists(staged_));
  EXPECT_EQ(readAndClearUpdateOutcome(platform_), "更新失败：新版程序文件校验不符，已恢复原版本");
}

TEST_F(HandoverSwap, WaitsForTheOldProcessToEnd) {
  const std::string newVersion = runningVersion("new");
  HandoverPlan plan = stage(newVersion);
  const pid_t running = ::fork();
  ASSERT_GE(running, 0);
  if (running == 0) {
    ::pause();
    ::_exit(0);
  }
  plan.oldProcessID = running;
  std::thread helper([&] { EXPECT_EQ(runHandover(platform_, plan, {}, 1s), 0); });
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(testing::readFile(exe_), oldVersion_) << "nothing is touched while the old process runs";
  ::kill(running, SIGKILL);
  helper.join();
  EXPECT_EQ(testing::readFile(exe_), newVersion);
}

#endif  // !_WIN32

}  // namespace
}  // namespace qv
