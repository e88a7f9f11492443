// The real window under a virtual X server: it opens with its title and
// size, loads the page stored in the executable, and answers the page through
// the web view's message channel. Driven through `qorvane-window-probe`, the
// executable's test twin, which asks the host from inside the loaded page,
// prints one JSON line with what came back and closes.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "testing/fake_relay.h"
#include "support/json.h"
#include "testing/run_program.h"
#include "testing/temp_home.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::runProgram;
using testing::TempHome;

const fs::path kExecutable = QV_EXECUTABLE;
const char* kXvfbRun = "/usr/bin/xvfb-run";

// The probe's report: the one line of standard output that is a JSON object
// with a "page" member.
Json probeReport(const std::string& out) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    auto parsed = parseJSON(line);
    if (parsed && parsed->is_object() && parsed->contains("page")) return *parsed;
  }
  return Json();
}

// Why the window cannot be tried here; empty when it can.
std::string whyNoWindow() {
  if (!fs::exists(kExecutable.parent_path() / "qorvane-window-probe"))
    return "the window is not built (QV_BUILD_WINDOW=OFF)";
  if (!fs::exists(kXvfbRun)) return "xvfb-run is missing: install the Debian package xvfb";
  return "";
}

// Points the home's window at the virtual X server (even inside a desktop
// session) and its last picture at test-artifacts/<snapshotName>.
void prepareProbeHome(TempHome& home, const std::string& snapshotName) {
  home.setEnv("WAYLAND_DISPLAY", std::nullopt);
  const fs::path snapshot = kExecutable.parent_path() / "test-artifacts" / snapshotName;
  fs::create_directories(snapshot.parent_path());
  fs::remove(snapshot);
  home.setEnv("QV_WINDOW_PROBE_SNAPSHOT", snapshot.string());
}

// Runs the probe on a free virtual display (a window that never answers is
// ended) and returns its report, or the reason there is none.
struct ProbeRun {
  Json report;
  std::string failure;
};

ProbeRun runProbe() {
  const fs::path probe = kExecutable.parent_path() / "qorvane-window-probe";
  auto run = runProgram(kXvfbRun, {"-a", "-s", "-screen 0 1280x1024x24", "/usr/bin/timeout", "120", probe.string()});
  const std::string output = "stdout:\n" + run.out + "\nstderr:\n" + run.err;
  if (run.exitCode != 0) return {Json(), "exit code " + std::to_string(run.exitCode) + "\n" + output};
  Json report = probeReport(run.out);
  if (!report.is_object()) return {Json(), "no report on stdout\n" + output};
  if (report["page"].contains("error")) return {report, encodeJSON(report)};
  return {report, ""};
}

TEST(WindowSmoke, OpensWithTitleLoadsThePageAndAnswersThroughTheChannel) {
  if (auto why = whyNoWindow(); !why.empty()) GTEST_SKIP() << why;

  TempHome home;
  prepareProbeHome(home, "window_smoke.png");
  const fs::path snapshot = kExecutable.parent_path() / "test-artifacts" / "window_smoke.png";

  // Links that leave the page go to the default browser, that is xdg-open:
  // this one writes down what it was asked to open.
  const fs::path opened = home.path() / "opened.txt";
  home.write("bin/xdg-open", "#!/bin/sh\necho \"$1\" >> '" + opened.string() + "'\n");
  fs::permissions(home.path() / "bin/xdg-open", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  home.setEnv("PATH", (home.path() / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));

  // A stored key-mode session takes the page straight to the main view,
  // where the probe opens the support tab (it needs no relay).
  home.write(".qorvane-ai-assistant/session.json",
             R"({"base_url":"http://127.0.0.1:9","mode":"key","selected_key":"sk-window-smoke-0001"})");
  home.setEnv("QV_WINDOW_PROBE_TAB", "技术支持");

  auto [report, failure] = runProbe();
  ASSERT_EQ(failure, "");
  const Json& page = report["page"];

  EXPECT_EQ(report.value("window_title", ""), "QorvaneAPI小助理");
  EXPECT_EQ(report.value("width", 0), 1180);
  EXPECT_EQ(report.value("height", 0), 780);

  EXPECT_EQ(page.value("href", ""), "qorvane://app/index.html");
  EXPECT_GT(page.value("elements", 0), 0) << "the page's document is empty";

  EXPECT_EQ(page["version"], (Json{{"ok", true}, {"payload", "1.0.0"}}));
  // An unknown operation fails the call with a text, as errors do.
  EXPECT_EQ(page["unknown"].value("ok", true), false);
  ASSERT_TRUE(page["unknown"]["payload"].is_string());
  EXPECT_NE(page["unknown"]["payload"].get<std::string>().find("NoSuchOperation"), std::string::npos);
  // An event emitted from a background thread reaches the page's handler.
  EXPECT_EQ(page["events"], (Json::array({Json{{"name", "probe:event"}, {"payload", Json{{"from", "worker"}}}}})));

  // Only the page's own origin reaches the host, and the window never leaves
  // the page: the clicked link opened in the browser, the wandering script
  // went nowhere.
  EXPECT_EQ(page.value("foreign", ""), "ignored");
  EXPECT_EQ(page.value("hrefAfter", ""), "qorvane://app/index.html");
  // The browser is started without waiting for it; give a wrongly opened
  // second link a moment to show up too.
  for (int i = 0; i < 50 && testing::readFile(opened).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(testing::readFile(opened), "https://example.invalid/opened\n");

  // The named tab opened its screen.
  EXPECT_EQ(page["tab"], (Json{{"clicked", true}, {"title", "有事直接扫码"}})) << encodeJSON(report);

  // The page reached the screen, not only the web view's memory.
  EXPECT_EQ(report.value("painted", false), true) << "the window stayed one colour; see " << snapshot;
  EXPECT_TRUE(fs::exists(snapshot)) << "no picture of the window at " << snapshot;
}

// The start-up benchmark's switch of the test twin (bench/start.sh): once the
// tools screen has painted its tool cards, the window prints
// "start-mark <nanoseconds since the epoch>" and closes by itself.
TEST(WindowSmoke, TwinReportsThePaintedToolsScreenAndCloses) {
  if (auto why = whyNoWindow(); !why.empty()) GTEST_SKIP() << why;

  TempHome home;
  home.setEnv("WAYLAND_DISPLAY", std::nullopt);
  home.write(".qorvane-ai-assistant/session.json",
             R"({"base_url":"http://127.0.0.1:9","mode":"key","selected_key":"sk-window-mark-0001"})");
  home.setEnv("QV_E2E_START_MARK", "1");
  auto nowNs = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  const long long before = nowNs();
  auto run = runProgram(kXvfbRun, {"-a", "-s", "-screen 0 1280x1024x24", "/usr/bin/timeout", "120", QV_E2E_EXECUTABLE});
  const long long after = nowNs();
  ASSERT_EQ(run.exitCode, 0) << "stdout:\n" << run.out << "\nstderr:\n" << run.err;

  std::istringstream out(run.out);
  std::string word;
  long long mark = 0;
  out >> word >> mark;
  EXPECT_EQ(word, "start-mark") << run.out;
  EXPECT_GT(mark, before) << run.out;
  EXPECT_LT(mark, after) << run.out;
  EXPECT_FALSE(out >> word) << "more than the mark on stdout: " << run.out;
}

// The current time as the relay writes it, in UTC.
std::string isoTimeOfNow() {
  std::time_t now = std::time(nullptr);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
  return text;
}

// An account against a fake relay: the usage tab draws its chart in the real
// web view, a key's "删除" asks in the page's own dialog (not the web view's
// bare box), which takes the focus and closes on Esc, and the window's title
// tells of the low balance.
TEST(WindowSmoke, UsageChartConfirmDialogAndLowBalanceTitle) {
  if (auto why = whyNoWindow(); !why.empty()) GTEST_SKIP() << why;

  testing::FakeRelay relay;
  relay.replyData("GET", "/api/v1/user/profile", Json{{"id", 7}, {"email", "win@example.com"}, {"balance", 2.5}});
  relay.replyData("GET", "/api/v1/keys",
                  Json{{"items", Json::array({{{"id", 11}, {"name", "窗口令牌"}, {"key", "sk-window-0000000001"},
                                               {"status", "active"}}})},
                       {"total", 1}});
  relay.replyData("GET", "/api/v1/groups/available", Json::array());
  relay.replyData("GET", "/api/v1/model-plaza", Json{{"groups", Json::array()}});
  relay.replyData("GET", "/api/v1/usage",
                  Json{{"items", Json::array({{{"id", 1}, {"model", "claude-sonnet-4-5"}, {"cost", 0.5},
                                               {"created_at", isoTimeOfNow()}}})},
                       {"total", 1}});

  TempHome home;
  prepareProbeHome(home, "window_smoke_usage.png");
  home.write(".qorvane-ai-assistant/session.json",
             R"({"base_url":")" + relay.origin() + R"(","mode":"account","access_token":"at-window",)"
             R"("selected_key":"sk-window-0000000001","email":"win@example.com"})");
  home.write(".qorvane-ai-assistant/low_balance.json", R"({"threshold": 10})");
  home.setEnv("QV_WINDOW_PROBE_TAB", "用量查询,密钥管理");
  home.setEnv("QV_WINDOW_PROBE_CLICK", "删除");

  auto [report, failure] = runProbe();
  ASSERT_EQ(failure, "");
  const Json& page = report["page"];

  // The usage screen read the range and drew its chart.
  ASSERT_EQ(page["tabs"].size(), 2u) << encodeJSON(report);
  EXPECT_EQ(page["tabs"][0].value("title", ""), "看余额、看花了多少、看每一条请求");
  EXPECT_EQ(page["tabs"][0]["chart"], "ready") << encodeJSON(report);
  EXPECT_EQ(page["tabs"][0]["chartPainted"], true) << "the chart's canvas stayed empty in the web view";
  EXPECT_EQ(page["tabs"][1].value("title", ""), "你名下的令牌");

  const Json& dialog = page["dialog"];
  EXPECT_EQ(dialog.value("text", ""), "确定要删除密钥「窗口令牌」吗？删除后将立即失效。") << encodeJSON(report);
  EXPECT_EQ(dialog["buttons"], (Json::array({"取消", "确定"})));
  EXPECT_EQ(dialog.value("focusInside", false), true);
  EXPECT_EQ(dialog.value("closedByEsc", false), true);
  EXPECT_EQ(dialog.value("focusBack", false), true);
  // Esc answered no: nothing was deleted.
  for (const auto& request : relay.requests()) EXPECT_NE(request.method, "DELETE");

  EXPECT_EQ(page.value("pageTitle", ""), "余额不足 $2.50 · QorvaneAPI小助理");
  EXPECT_EQ(report.value("window_title", ""), "余额不足 $2.50 · QorvaneAPI小助理");
}

// Without a display the window cannot open: the program says why, points to
// the browser mode and ends with a failure code (so a self-update's
// hand-over counts it as not started).
TEST(WindowSmoke, WithoutADisplayPointsToServe) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
  };
  const Case cases[] = {
      {"no display variable", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"}},
      {"display that does not answer", {"-u", "WAYLAND_DISPLAY", "DISPLAY=:4999"}},
  };
  TempHome home;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.env;
    args.push_back(kExecutable.string());
    auto run = runProgram("/usr/bin/env", args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("启动失败: ")) << run.err;
    EXPECT_NE(run.err.find("qorvane-assistant serve"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace qv
