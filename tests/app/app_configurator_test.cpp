// The configurator's bound operations on the fake platform: the dialog,
// the stop before the write and the restart after it.
#include <gtest/gtest.h>

#include <functional>

#include "app/app.h"
#include "configurator/status.h"
#include "testing/fake_platform.h"
#include "testing/fake_relay.h"
#include "support/json.h"
#include "testing/temp_home.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

// Stands in for the window: it answers each file dialog with a preset path and keeps the titles it
// was given. The expectations inside require that the app suggests no folder, no file name and no
// filters.
class DialogShell : public Shell {
 public:
  std::string answer;
  std::vector<std::string> titles;
  void emit(const std::string&, const std::string&) override {}
  std::string openFileDialog(const std::string& title, const std::string& dir, const std::string& file,
                             const std::vector<FileFilter>& filters) override {
    EXPECT_EQ(dir, "");
    EXPECT_EQ(file, "");
    EXPECT_TRUE(filters.empty());
    titles.push_back(title);
    return answer;
  }
  void openURL(const std::string&) override {}
  void quit() override {}
};

class AppConfiguratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home.path() / "bin");
    // PATH is narrowed to an empty folder in the temporary home, so programs of the real machine
    // are not found through it.
    home.setEnv("PATH", (home.path() / "bin").string());
    relay.replyModels({"glm-4.6"});
    home.write(home.dataDir() / "session.json",
               encodeJSON(Json{{"base_url", relay.origin()}, {"mode", "key"}, {"selected_key", "sk-app-test"}}));
    app = NewApp(platform);
    app->setShell(&shell);
  }

  // Puts an empty file under .local/bin, which is a different folder from the one SetUp places on
  // PATH.
  void install(const std::string& command) { home.write(fs::path(".local") / "bin" / command, ""); }

  // Counts scripts that contain the text, not occurrences: a script holding it twice still adds 1.
  std::size_t scriptsWith(const std::string& needle) {
    std::size_t n = 0;
    for (const auto& s : platform.psScripts()) n += s.find(needle) != std::string::npos;
    return n;
  }

  // Members are destroyed in reverse order, so the app, declared last, goes before the shell and
  // platform it was given.
  TempHome home;
  FakeRelay relay;
  FakePlatform platform;
  DialogShell shell;
  std::unique_ptr<App> app;
};

TEST_F(AppConfiguratorTest, ChosenFileBecomesTheCustomPath) {
  // The chosen file already holds the session's key, and the check below is expected to answer
  // "ok" without any write.
  const auto chosen = home.write("custom/zc.json", "{\"apiKey\":\"sk-app-test\"}");
  shell.answer = chosen.string();
  auto status = app->ChooseAppConfigFile("zcode");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(shell.titles, std::vector<std::string>{"选择应用的配置文件"});
  EXPECT_EQ(status->ConfigPath, "~/custom/zc.json");
  EXPECT_TRUE(status->Detected);  // an existing custom file counts as installed
  EXPECT_EQ(status->CheckStatus, "ok");
  EXPECT_EQ(readFile(home.dataDir() / "app_paths.json"), "{\n  \"zcode\": \"" + chosen.string() + "\"\n}");

  // An empty answer means nothing was chosen: the call succeeds and the status is the same as
  // before.
  shell.answer = "";
  auto unchanged = app->ChooseAppConfigFile("zcode");
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(encode(*unchanged), encode(*status));
}

TEST_F(AppConfiguratorTest, FailedStoreOfTheChosenFile) {
  // SetUp has already created the data folder for the session, so it must go before a plain file
  // can take its name.
  fs::remove_all(home.dataDir());
  home.write(".qorvane-ai-assistant", "a file in the folder's place");
  shell.answer = (home.path() / "x.json").string();
  auto status = app->ChooseAppConfigFile("zcode");
  ASSERT_FALSE(status);
  EXPECT_FALSE(status.error().empty());
}

TEST_F(AppConfiguratorTest, DesktopToolIsStoppedWrittenAndRestarted) {
  install("zcode");
  auto exe = home.write(fs::path("Program Files") / "ZCode" / ("ZCode" + platform.exeSuffix()), "x");
  auto status = app->ConfigureApp("zcode", "", true);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->CheckStatus, "ok");
  EXPECT_EQ(status->RestartError, "");
  EXPECT_EQ(scriptsWith("@('ZCode') -contains"), 2u);  // stop + check, once: the restart only starts it
  ASSERT_EQ(platform.starts().size(), 1u);
  EXPECT_EQ(platform.starts()[0].program, exe);
  EXPECT_NE(readFile(home.path() / ".zcode" / "v2" / "provider_config.json").find("glm-4.6"), std::string::npos);
}

// A configure with restart stops the tool once, before the write; the
// restart starts what that stop found. Each case counts the process-list
// scripts that name the tool's processes (one stop is the stop and, when
// it reported nothing, the look whether any survived; for a tool stopped by
// its executable's place, the one list).
TEST_F(AppConfiguratorTest, ConfigureWithRestartStopsTheToolOnce) {
  struct Case {
    const char* id;
    std::function<void()> installIt;
    const char* names;
    std::size_t scripts;
  };
  const Case cases[] = {
      {"zcode", [this] { install("zcode"); }, "@('ZCode') -contains", 2},
      {"qoder", [this] { install("qoder"); }, "@('Qoder','QoderCN') -contains", 2},
      {"claude_desktop",
       [this] {
         home.setEnv("LOCALAPPDATA", (home.path() / "Local").string());
         fs::create_directories(home.path() / "Local" / "Packages" / "Claude_pzs8sxrjxfjjc");
       },
       "@('Claude') -contains", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    c.installIt();
    auto status = app->ConfigureApp(c.id, "", true);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(scriptsWith(c.names), c.scripts);
  }
}

TEST_F(AppConfiguratorTest, FailedRestartIsReportedAfterTheWrite) {
  install("zcode");
  auto status = app->ConfigureApp("zcode", "", true);
  // The write succeeded: the call does too, with the fresh status and the
  // restart's reason beside it.
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->CheckStatus, "ok");
  EXPECT_EQ(status->RestartError, "未找到可自动拉起的程序入口，请手动重新打开软件");
  EXPECT_NE(encode(*status).find("\"restart_error\""), std::string::npos) << encode(*status);
  EXPECT_NE(readFile(home.path() / ".zcode" / "v2" / "provider_config.json").find("sk-app-test"), std::string::npos);
}

TEST_F(AppConfiguratorTest, FailedWriteNeverRestarts) {
  install("zcode");
  // A plain file named .zcode keeps the folder for the configuration from being created, so the
  // write fails after the tool was stopped.
  home.write(".zcode", "a file in the folder's place");
  auto status = app->ConfigureApp("zcode", "", true);
  ASSERT_FALSE(status);
  EXPECT_EQ(scriptsWith("Get-StartApps"), 0u);
  // Half of the four scripts of a full run: one stop and one check, with no second round for the
  // restart.
  EXPECT_EQ(scriptsWith("@('ZCode') -contains"), 2u);  // only the stop before the write
  EXPECT_TRUE(platform.starts().empty());
}

// Codex's background app server keeps the key it started with: after the
// write it is restarted when it runs, without a console, by its own program.
TEST_F(AppConfiguratorTest, CodexAppServerIsRestartedWhenItRuns) {
  install("codex");
  platform.answerPSWhen("app-server", "C:\\Tools\\codex.exe");
  auto status = app->ConfigureApp("codex", "gpt-5.4", false);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->CheckStatus, "ok");
  EXPECT_NE(status->CheckMessage.find("已重启 Codex 后台服务"), std::string::npos) << status->CheckMessage;
  EXPECT_NE(status->CheckMessage.find("之前用 Codex 自带供应商的会话仍归原供应商"), std::string::npos);
  ASSERT_EQ(platform.starts().size(), 1u);
  EXPECT_EQ(platform.starts()[0].program, fs::path("C:\\Tools\\codex.exe"));
  EXPECT_EQ(platform.starts()[0].args, (std::vector<std::string>{"app-server", "daemon", "restart"}));

  // The undo puts the old key back: the server is restarted again.
  auto undone = app->RestoreApp("codex", false);
  ASSERT_TRUE(undone) << undone.error();
  EXPECT_EQ(platform.starts().size(), 2u);
  EXPECT_EQ(undone->CheckMessage.find("之前用 Codex"), std::string::npos);
}

TEST_F(AppConfiguratorTest, CodexWithoutARunningAppServer) {
  install("codex");
  auto status = app->ConfigureApp("codex", "gpt-5.4", false);
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(platform.starts().empty());
  EXPECT_EQ(status->CheckMessage.find("后台服务"), std::string::npos) << status->CheckMessage;

  // One runs but cannot be restarted: the card says open windows keep the old key.
  platform.answerPSWhen("app-server", "C:\\Tools\\codex.exe");
  platform.failStarts("access denied");
  status = app->ConfigureApp("codex", "gpt-5.4", false);
  ASSERT_TRUE(status) << status.error();
  EXPECT_NE(status->CheckMessage.find("已开着的 Codex 窗口在重开前仍用旧密钥"), std::string::npos) << status->CheckMessage;
}

// The last argument asks for a restart, but for a command-line tool it must cause neither a script
// nor a program start.
TEST_F(AppConfiguratorTest, CommandLineToolIsNeitherStoppedNorRestarted) {
  install("claude");
  auto status = app->ConfigureApp("claude_cli", "", true);
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(platform.psScripts().empty());
  EXPECT_TRUE(platform.starts().empty());
}

}  // namespace
}  // namespace qv::testing
