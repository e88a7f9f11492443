// Where a variable that a tool sees can be set: the program's environment,
// the user's and the machine's environment in the registry, and the export
// lines of the shell start files (read as text, never run).
#include <gtest/gtest.h>

#include "configurator/overrides.h"
#include "testing/fake_platform.h"
#include "testing/temp_home.h"

namespace qv::testing {
namespace {

// The start-file lines in both tests spell this name out, so a change here must be made there too.
constexpr const char* kName = "QV_OVERRIDE_PROBE";

TEST(OverridesTest, ExportLinesOfTheShellStartFiles) {
  struct Case {
    std::string line;
    std::string value;  // "" when the line does not set the variable
  };
  // Quotes and a trailing comment are stripped from the value. A commented line, a longer name
  // that merely begins with this one, an assignment without export and an empty export all count
  // as not set.
  const std::vector<Case> cases = {
      {"export QV_OVERRIDE_PROBE=plain", "plain"},
      {"  export QV_OVERRIDE_PROBE=\"with blanks\"  ", "with blanks"},
      {"export QV_OVERRIDE_PROBE='single' # note", "single"},
      {"export QV_OVERRIDE_PROBE=value # a comment", "value"},
      {"# export QV_OVERRIDE_PROBE=commented", ""},
      {"export QV_OVERRIDE_PROBE_OLD=another", ""},
      {"QV_OVERRIDE_PROBE=not-exported", ""},
      {"export QV_OVERRIDE_PROBE=", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TempHome home;
    // Cleared so that a value inherited by the test process cannot add a finding of its own to the
    // one expected from .zshrc.
    home.setEnv(kName, std::nullopt);
    home.write(".zshrc", "alias ll='ls -l'\n" + c.line + "\n");
    FakePlatform platform;
    auto found = findEnvVariable(platform, kName);
    if (c.value.empty()) {
      EXPECT_TRUE(found.empty());
    } else {
      // Guards the indexing below against an empty result; a failure here leaves the whole test,
      // so later cases do not run.
      ASSERT_EQ(found.size(), 1u);
      EXPECT_EQ(found[0].source, "~/.zshrc");
      EXPECT_EQ(found[0].value, c.value);
    }
  }
}

// The start file read as a shell would: several names on one export, an
// assignment exported later, unset, ~ and $HOME expanded, and values only
// the shell can work out marked uncertain.
TEST(OverridesTest, StartFilesReadAsAShellWould) {
  struct Case {
    std::string text;
    std::optional<std::string> value;  // nullopt: not exported at the end
    bool certain = true;
  };
  TempHome home;
  const std::string h = home.path().string();
  const std::vector<Case> cases = {
      {"QV_OVERRIDE_PROBE=x\nexport QV_OVERRIDE_PROBE\n", "x"},
      {"export A=1 QV_OVERRIDE_PROBE=x B=2\n", "x"},
      {"export QV_OVERRIDE_PROBE=x\nunset QV_OVERRIDE_PROBE\n", std::nullopt},
      {"export QV_OVERRIDE_PROBE=x\nunset -v OTHER QV_OVERRIDE_PROBE\n", std::nullopt},
      {"export QV_OVERRIDE_PROBE=~/.claude\n", h + "/.claude"},
      {"export QV_OVERRIDE_PROBE=\"$HOME/.claude\"\n", h + "/.claude"},
      {"export QV_OVERRIDE_PROBE=${HOME}/.codex\n", h + "/.codex"},
      {"BASE=$HOME/tools\nexport QV_OVERRIDE_PROBE=\"$BASE/codex\"\n", h + "/tools/codex"},
      {"export QV_OVERRIDE_PROBE='$HOME'\n", "$HOME"},
      {"export QV_OVERRIDE_PROBE=\"$(cat ~/.key)\"\n", "", false},
      {"export QV_OVERRIDE_PROBE=$SOMEWHERE_ELSE/x\n", "/x", false},
      {"export QV_OVERRIDE_PROBE=`pass show key`\n", "", false},
      {"QV_OVERRIDE_PROBE=x some-command\n", std::nullopt},
      {"QV_OVERRIDE_PROBE=x; export QV_OVERRIDE_PROBE\n", "x"},
      {"export QV_OVERRIDE_PROBE=x\nQV_OVERRIDE_PROBE=y\n", "y"},
      {"echo \"export QV_OVERRIDE_PROBE=x\"\n", std::nullopt},
      {"declare -x QV_OVERRIDE_PROBE=x\n", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    home.setEnv(kName, std::nullopt);
    home.write(".bashrc", c.text);
    FakePlatform platform;
    auto found = findEnvVariable(platform, kName);
    if (!c.value) {
      EXPECT_TRUE(found.empty()) << found.front().value;
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].source, "~/.bashrc");
    EXPECT_EQ(found[0].value, *c.value);
    EXPECT_EQ(found[0].certain, c.certain);
  }
}

TEST(OverridesTest, EverySourceInOrderAndTheLastExportOfAFileWins) {
  TempHome home;
  home.setEnv(kName, "from-the-process");
  // A file yields one finding at most, with the value a shell would end up with: two exports here,
  // but five findings in all and not six.
  home.write(".bashrc", "export QV_OVERRIDE_PROBE=first\nexport QV_OVERRIDE_PROBE=second\n");
  home.write(".profile", "export QV_OVERRIDE_PROBE=profile\n");
  FakePlatform platform;
  platform.setRegistryValues(RegistryHive::CurrentUser, "Environment", {{kName, "user"}});
  platform.setRegistryValues(RegistryHive::LocalMachine,
                             "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", {{kName, "machine"}});
  auto found = findEnvVariable(platform, kName);
  ASSERT_EQ(found.size(), 5u);
  // The order is part of the result: process, user registry, machine registry, then the start
  // files, .bashrc ahead of .profile.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"环境变量", "from-the-process"},
      {"HKCU\\Environment", "user"},
      {"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", "machine"},
      {"~/.bashrc", "second"},
      {"~/.profile", "profile"},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(found[i].source, expected[i].first);
    EXPECT_EQ(found[i].value, expected[i].second);
  }
}

}  // namespace
}  // namespace qv::testing
