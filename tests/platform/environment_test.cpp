// The environment in use: a test's table of variables steers what the native
// Platform reads and what the programs it starts are handed, while the test
// process's own environment stays as it was.
#include "platform/environment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/platform.h"
#include "support/utf8_path.h"
#include "testing/temp_home.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr bool kNamesIgnoreCase = true;
#else
constexpr bool kNamesIgnoreCase = false;
#endif

TEST(EnvironmentTest, ATableSetsReplacesAndRemovesByTheSystemsNameRule) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::optional<std::string>>> steps;
    std::string asked;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"set", {{"QV_ENV_A", "1"}}, "QV_ENV_A", "1"},
      {"replaced", {{"QV_ENV_A", "1"}, {"QV_ENV_A", "2"}}, "QV_ENV_A", "2"},
      {"removed", {{"QV_ENV_A", "1"}, {"QV_ENV_A", std::nullopt}}, "QV_ENV_A", std::nullopt},
      {"never set", {}, "QV_ENV_A", std::nullopt},
      {"asked in other letters", {{"QV_ENV_A", "1"}}, "qv_env_a",
       kNamesIgnoreCase ? std::optional<std::string>("1") : std::nullopt},
      {"set in other letters", {{"QV_ENV_A", "1"}, {"Qv_Env_A", "2"}}, "QV_ENV_A",
       kNamesIgnoreCase ? "2" : "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VariableTable table(processEnvironment());
    for (const auto& [name, value] : c.steps) table.set(name, value);
    EXPECT_EQ(table.get(c.asked), c.expected);
    // Every variable appears once, whatever its letters.
    int named = 0;
    for (const auto& [name, value] : table.variables()) named += sameVariableName(name, "QV_ENV_A") ? 1 : 0;
    EXPECT_LE(named, 1);
  }
  EXPECT_EQ(processEnvironment().get("QV_ENV_A"), std::nullopt);
}

TEST(EnvironmentTest, TheNativePlatformReadsTheHomesTableAndTheProcessKeepsItsOwn) {
  const auto platform = newNativePlatform();
  const auto processHome = processEnvironment().get("HOME");
  {
    testing::TempHome home;
    home.setEnv("QV_ENV_PROBE", "探针 value");
    home.write("bin/qv-env-tool" + platform->exeSuffix(), "#!/bin/sh\n");
    fs::permissions(home.path() / "bin" / ("qv-env-tool" + platform->exeSuffix()), fs::perms::owner_all);
    home.setEnv("PATH", pathToUTF8(home.path() / "bin"));

    EXPECT_EQ(platform->getEnv("QV_ENV_PROBE"), "探针 value");
    ASSERT_TRUE(platform->homeDir());
    EXPECT_EQ(*platform->homeDir(), home.path());
    EXPECT_EQ(platform->lookPath("qv-env-tool").filename(), "qv-env-tool" + platform->exeSuffix());
    // The process's own environment is untouched.
    EXPECT_EQ(processEnvironment().get("QV_ENV_PROBE"), std::nullopt);
    EXPECT_EQ(processEnvironment().get("HOME"), processHome);
  }
  EXPECT_EQ(platform->getEnv("QV_ENV_PROBE"), std::nullopt);
  EXPECT_TRUE(usingProcessEnvironment());
}

TEST(EnvironmentTest, AStartedProgramIsHandedTheTableInUse) {
  const auto platform = newNativePlatform();
  testing::TempHome home;
  home.setEnv("QV_ENV_PROBE", "handed-on");
  const fs::path out = home.path() / "seen.txt";
#ifdef _WIN32
  const fs::path shell = platform->lookPath("cmd");
  const std::vector<std::string> args = {"/c", "echo %QV_ENV_PROBE%>" + pathToUTF8(out)};
#else
  const fs::path shell = "/bin/sh";
  const std::vector<std::string> args = {"-c", "printf %s \"$QV_ENV_PROBE\" > '" + out.string() + "'"};
#endif
  ASSERT_FALSE(shell.empty());
  ASSERT_TRUE(platform->startProgram(shell, args));
  std::string seen;
  for (int i = 0; i < 100; ++i) {
    seen = home.read(out);
    if (!seen.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  while (!seen.empty() && (seen.back() == '\n' || seen.back() == '\r' || seen.back() == ' ')) seen.pop_back();
  EXPECT_EQ(seen, "handed-on");
}

}  // namespace
}  // namespace qv
