// The update operations end to end through the real executable's command
// line: the built-in configuration host, a download whose digest does not
// match, and a real self-replacement of a copy of the executable.
#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <thread>

#include "app/settings.h"
#include "testing/fake_server.h"
#include "support/json.h"
#include "testing/run_program.h"
#include "support/strings.h"
#include "support/utf8_path.h"
#include "testing/temp_home.h"
#include "platform/sha256.h"

namespace qv::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The "update:progress" payloads printed on standard error, one per line,
// before any error text.
std::vector<std::string> progressStages(const std::string& err) {
  std::vector<std::string> stages;
  for (const auto& line : splitString(err, '\n')) {
    auto j = parseJSON(line);
    if (j && j->is_object() && j->contains("stage")) {
      std::string stage = (*j)["stage"];
      if (stages.empty() || stages.back() != stage) stages.push_back(stage);
    }
  }
  return stages;
}

bool dirEmpty(const fs::path& dir) { return fs::is_empty(dir); }

class CallUpdaterTest : public ::testing::Test {
 protected:
  CallUpdaterTest() : temp_(home_.path() / "tmp") {
    fs::create_directories(temp_);
    home_.setEnv("TMPDIR", temp_.string());
  }

  TempHome home_;
  fs::path temp_;
  FakeServer server_;
};

TEST_F(CallUpdaterTest, BuiltInPlaceholderHostGivesTheDefaults) {
  if (std::string(settings::kRemoteConfigHost).find(settings::kPlaceholderHostMarker) == std::string::npos)
    GTEST_SKIP() << "this build has a real configuration host";

  auto url = callAssistant("GetRemoteConfigURL");
  EXPECT_EQ(url.exitCode, 0) << url.err;
  EXPECT_EQ(url.out, std::string("\"https://") + settings::kRemoteConfigHost + "/assistant-config.json\"\n");

  auto run = callAssistant("CheckRemoteConfig");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto r = parseJSON(run.out);
  ASSERT_TRUE(r) << run.out;
  EXPECT_EQ((*r)["config_loaded"], false);
  EXPECT_EQ((*r)["error_message"], "尚未配置正式远程配置域名");
  EXPECT_EQ((*r)["current_version"], "1.0.0");
  EXPECT_EQ((*r)["latest_version"], "1.0.0");
  EXPECT_EQ((*r)["has_update"], false);
  EXPECT_EQ((*r)["force_update"], false);
  EXPECT_EQ((*r)["platform"], "windows");
  EXPECT_EQ((*r)["supports_auto_update"], true);
  EXPECT_FALSE(r->contains("sha256"));
  EXPECT_EQ((*r)["support"]["headline"], "有事直接扫码");
  EXPECT_EQ((*r)["support"]["qq_group_bullets"].size(), 3u);
  EXPECT_EQ((*r)["support"]["wechat_id"], settings::kWeChatID);
  EXPECT_EQ((*r)["promo"]["enabled"], true);
  EXPECT_EQ((*r)["promo"]["target_tab"], "redeem");
  // Records keep their declared order.
  EXPECT_TRUE(run.out.starts_with(R"({"current_version":"1.0.0","latest_version":"1.0.0","min_supported":"",)"))
      << run.out;
}

// What the page shows before its first update check is what a check that
// reads no document shows: the program's own defaults, in one place.
TEST_F(CallUpdaterTest, SupportDefaultsAreWhatACheckWithoutDocumentGives) {
  server_.reply("GET", "/assistant-config.json", 404, "", "text/plain");
  home_.setEnv("QV_E2E_REMOTE_CONFIG_URL", server_.origin() + "/assistant-config.json");

  auto defaults = callTwin("GetSupportDefaults");
  ASSERT_EQ(defaults.exitCode, 0) << defaults.err;
  auto d = parseJSON(defaults.out);
  ASSERT_TRUE(d) << defaults.out;
  auto check = callTwin("CheckRemoteConfig");
  ASSERT_EQ(check.exitCode, 0) << check.err;
  auto c = parseJSON(check.out);
  ASSERT_TRUE(c) << check.out;

  EXPECT_EQ((*c)["config_loaded"], false);
  EXPECT_EQ((*c)["error_message"], "远程配置请求失败 (HTTP 404)");
  EXPECT_EQ(d->size(), 2u) << defaults.out;
  EXPECT_EQ((*d)["support"], (*c)["support"]);
  EXPECT_EQ((*d)["promo"], (*c)["promo"]);
  EXPECT_EQ((*d)["support"]["qq_group_note"], "二维码可在远程配置文件中随时替换，无需重装客户端。");
  EXPECT_EQ((*d)["support"]["qq_group_qr_url"],
            std::string("https://") + settings::kQRImageHost + "/static/qq-group-qr.png");
  EXPECT_EQ((*d)["promo"]["button_text"], "去兑换激活码 →");
}

TEST_F(CallUpdaterTest, WrongDigestFailsAndLeavesNothingBehind) {
  server_.reply("GET", "/new.exe", 200, std::string(50000, 'n'), "application/octet-stream");
  auto run = callAssistant("StartSelfUpdate",
                           encodeJSON(Json::array({server_.origin() + "/new.exe", sha256Hex("other bytes")})));
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_TRUE(run.err.ends_with("\n安装包 SHA256 校验失败，已中止更新")) << run.err;
  EXPECT_EQ(progressStages(run.err), (std::vector<std::string>{"downloading", "verifying"}));
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(dirEmpty(temp_));
}

// A copy of the real executable updates itself: it downloads a "new
// version" (a small script), stages it beside itself, starts itself as the
// hand-over helper and quits; the helper swaps the files and starts the new
// version. The folder's name carries characters that shells and cmd treat
// specially.
TEST_F(CallUpdaterTest, UpdatesItselfAndStartsTheNewVersion) {
  const fs::path appDir = home_.path() / pathFromUTF8("QorvaneAPI 小助理 100% & (x) ^ !a! 'app'");
  const fs::path exe = appDir / "qorvane-assistant";
  fs::create_directories(appDir);
  fs::copy_file(QV_EXECUTABLE, exe);
  const fs::path marker = home_.path() / "new-version-ran.txt";
  const fs::path letGo = home_.path() / "new-version-may-end";
  // Like a real new version, it keeps running past the hand-over's grace
  // (an exit before that is a failed start, which puts the old one back);
  // it ends when the test lets it, or after 30 s.
  const std::string newVersion = "#!/bin/sh\necho \"new version $#\" > '" + marker.string() +
                                 "'\ni=0\nwhile [ ! -e '" + letGo.string() +
                                 "' ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done\n";
  server_.reply("GET", "/qorvane-assistant-1.0.1.exe", 200, newVersion, "application/octet-stream");

  auto run = runProgram(exe.string(), {"call", "StartSelfUpdate",
                                       encodeJSON(Json::array({server_.origin() + "/qorvane-assistant-1.0.1.exe",
                                                               " " + sha256Hex(newVersion) + " "}))});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "null\n");
  EXPECT_EQ(progressStages(run.err), (std::vector<std::string>{"downloading", "verifying", "applying", "done"}));
  EXPECT_TRUE(dirEmpty(temp_)) << "the download is gone once its checked copy is beside the executable";

  auto until = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < until && readFile(marker).empty()) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(readFile(marker), "new version 0\n");
  EXPECT_EQ(readFile(exe), newVersion);
  EXPECT_NE(fs::status(exe).permissions() & fs::perms::owner_exec, fs::perms::none) << "still runnable";
  // The helper removes the old executable once the new one has started.
  until = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < until && std::distance(fs::directory_iterator(appDir), {}) > 1)
    std::this_thread::sleep_for(50ms);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(appDir)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"qorvane-assistant"});
  EXPECT_EQ(readFile(exe), newVersion) << "the new version stays once it has outlived the grace";
  writeFile(letGo, "");
}

// A new version that exits with an error at once is taken back: the old
// executable returns to its place, and its next start says what happened,
// once.
TEST_F(CallUpdaterTest, NewVersionFailingAtStartGivesTheOldOneBack) {
  const fs::path appDir = home_.path() / pathFromUTF8("小助理 100% & !x!");
  const fs::path exe = appDir / "qorvane-assistant";
  fs::create_directories(appDir);
  fs::copy_file(QV_EXECUTABLE, exe);
  const std::string broken = "#!/bin/sh\nexit 3\n";
  server_.reply("GET", "/broken.exe", 200, broken, "application/octet-stream");

  auto run = runProgram(exe.string(), {"call", "StartSelfUpdate",
                                       encodeJSON(Json::array({server_.origin() + "/broken.exe", sha256Hex(broken)}))});
  ASSERT_EQ(run.exitCode, 0) << run.err;

  const fs::path outcome = home_.path() / ".qorvane-ai-assistant" / "update_outcome.json";
  auto until = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < until && !fs::exists(outcome)) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(outcome));
  until = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < until && !fs::exists(exe)) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(readFile(exe), readFile(QV_EXECUTABLE)) << "the old version is back";
  EXPECT_FALSE(fs::exists(appDir / "qorvane-assistant.old"));

  auto shown = runProgram(exe.string(), {"call", "TakeUpdateOutcome"});
  EXPECT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_EQ(shown.out, "\"更新失败：新版程序启动后立即退出（退出码 3），已恢复原版本\"\n");
  EXPECT_EQ(runProgram(exe.string(), {"call", "TakeUpdateOutcome"}).out, "\"\"\n") << "shown once";
}

}  // namespace
}  // namespace qv::testing
