// A configure or an undo killed at each of its steps: the test twin holds
// the real `call` process at a named step (QV_E2E_STOP_AT), the test kills
// it with SIGKILL there, and a plain "call RestoreApp" afterwards must bring
// the first state back, or say plainly that it cannot; never "已还原" while
// a key the program wrote stays in the tool's files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/linux/exec_arguments.h"
#include "testing/fake_relay.h"
#include "support/json.h"
#include "testing/run_program.h"
#include "testing/temp_home.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

struct ToolCase {
  const char* id;
  // The user's own files before the program ever wrote (path below home -> bytes).
  std::map<std::string, std::string> firstState;
  // Files the program creates, gone again after the undo.
  std::vector<std::string> created;
};

const std::vector<ToolCase>& toolCases() {
  static const std::vector<ToolCase> cases = {
      {"claude_cli",
       {{".claude/settings.json", "{\n  \"env\": {\"ANTHROPIC_MODEL\": \"mine\"},\n  \"theme\": \"dark\"\n}\n"}},
       {}},
      {"codex",
       {{".codex/config.toml", "model = \"my-own\"\n\n[tui]\nnotifications = true\n"}},
       {".codex/auth.json", ".codex/qorvane-model-catalog.json"}},
  };
  return cases;
}

constexpr const char* kFirstKey = "sk-kill-first-000000000001";
constexpr const char* kSecondKey = "sk-kill-second-00000000002";

enum class Stopped { AtStep, Finished };

class ConfigureKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home.path() / "bin");
    home.setEnv("PATH", (home.path() / "bin").string());
    for (const char* command : {"claude", "codex"}) {
      auto p = home.write(fs::path("bin") / command, "#!/bin/sh\n");
      fs::permissions(p, fs::perms::owner_all);
    }
    relay.replyModels({"claude-sonnet-4-5", "gpt-5.4"});
    selectKey(kFirstKey);
  }

  void selectKey(const std::string& key) {
    home.write(home.dataDir() / "session.json",
               encodeJSON(Json{{"base_url", relay.origin()}, {"mode", "key"}, {"selected_key", key}}, {.indent = 2}));
  }

  void writeFirstState(const ToolCase& tool) {
    for (const auto& [path, bytes] : tool.firstState) home.write(path, bytes);
  }

  // Runs the twin's `call` until it reaches `step` (then kills it) or ends.
  Stopped callKilledAt(const std::string& op, const std::string& args, const std::string& step) {
    const fs::path mark = home.path() / "stopped-at";
    fs::remove(mark);
    home.setEnv("QV_E2E_STOP_AT", step);
    home.setEnv("QV_E2E_STOP_MARK", mark.string());
    const ExecArguments exec(twinExecutable(), {"call", op, args});
    pid_t pid = ::fork();
    if (pid == 0) {
      int devnull = ::open("/dev/null", O_RDWR);
      if (devnull >= 0) {
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
      }
      ::execve(exec.program(), exec.argv(), exec.envp());
      ::_exit(127);
    }
    home.setEnv("QV_E2E_STOP_AT", std::nullopt);
    home.setEnv("QV_E2E_STOP_MARK", std::nullopt);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      if (fs::exists(mark)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return Stopped::AtStep;
      }
      if (::waitpid(pid, &status, WNOHANG) == pid) return Stopped::Finished;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ADD_FAILURE() << op << " neither reached " << step << " nor ended";
    return Stopped::Finished;
  }

  std::string keysLeft(const ToolCase& tool) {
    std::string found;
    std::vector<std::string> files = tool.created;
    for (const auto& [path, bytes] : tool.firstState) files.push_back(path);
    for (const auto& path : files) {
      if (!fs::exists(home.path() / path)) continue;
      const std::string bytes = home.read(path);
      for (const char* key : {kFirstKey, kSecondKey}) {
        if (bytes.find(key) != std::string::npos) found += path + " holds " + key + "; ";
      }
    }
    return found;
  }

  // The undo after the kill: the first state, or a plain refusal.
  void expectUndoRestores(const ToolCase& tool, const std::string& where) {
    auto undo = callAssistant("RestoreApp", std::string("[\"") + tool.id + "\",false]");
    if (undo.exitCode != 0) {
      // Nothing of the program's reached the files: nothing to undo.
      EXPECT_NE(undo.err.find("没有可还原的内容"), std::string::npos) << where << ": " << undo.err;
    } else {
      EXPECT_EQ(undo.out.find("已还原，保留"), std::string::npos) << where << ": " << undo.out;
    }
    EXPECT_EQ(keysLeft(tool), "") << where << ": undo answered " << undo.exitCode << " " << undo.out << undo.err;
    for (const auto& [path, bytes] : tool.firstState) {
      auto now = parseJSON(home.read(path));
      auto want = parseJSON(bytes);
      if (now && want) EXPECT_EQ(*now, *want) << where << ": " << path;
      else EXPECT_EQ(home.read(path), bytes) << where << ": " << path;
    }
    for (const auto& path : tool.created) EXPECT_FALSE(fs::exists(home.path() / path)) << where << ": " << path;
  }

  void reset(const ToolCase& tool) {
    fs::remove_all(home.dataDir());
    for (const char* dir : {".claude", ".codex"}) fs::remove_all(home.path() / dir);
    selectKey(kFirstKey);
    writeFirstState(tool);
  }

  TempHome home;
  FakeRelay relay;
};

// Every named step of a configure and every file it replaces, for a first
// configure and for a re-configure with another key.
TEST_F(ConfigureKillTest, ConfigureKilledAtEachStepIsUndone) {
  const std::vector<std::string> named = {"configure.first-state-kept", "configure.write-starting",
                                          "configure.written"};
  for (const auto& tool : toolCases()) {
    for (bool again : {false, true}) {
      std::vector<std::string> steps = named;
      for (int n = 1; n <= 8; ++n) steps.push_back("file.replaced#" + std::to_string(n));
      for (const auto& step : steps) {
        const std::string where = std::string(tool.id) + (again ? " re-configure" : " first configure") + " at " + step;
        reset(tool);
        if (again) {
          ASSERT_EQ(callAssistant("ConfigureApp", std::string("[\"") + tool.id + "\",\"\",false]").exitCode, 0);
          selectKey(kSecondKey);
        }
        const auto stopped = callKilledAt("ConfigureApp", std::string("[\"") + tool.id + "\",\"\",false]", step);
        if (stopped == Stopped::Finished && step.starts_with("file.replaced")) continue;  // past the last write
        EXPECT_EQ(stopped, Stopped::AtStep) << where;
        expectUndoRestores(tool, where);
      }
    }
  }
}

// An undo killed half-way is finished by the next one.
TEST_F(ConfigureKillTest, UndoKilledAtEachStepIsFinishedByTheNext) {
  for (const auto& tool : toolCases()) {
    std::vector<std::string> steps = {"undo.file-restored#1", "undo.file-restored#2"};
    for (int n = 1; n <= 5; ++n) steps.push_back("file.replaced#" + std::to_string(n));
    for (const auto& step : steps) {
      const std::string where = std::string(tool.id) + " undo at " + step;
      reset(tool);
      ASSERT_EQ(callAssistant("ConfigureApp", std::string("[\"") + tool.id + "\",\"\",false]").exitCode, 0);
      if (callKilledAt("RestoreApp", std::string("[\"") + tool.id + "\",false]", step) == Stopped::Finished) {
        continue;
      }
      expectUndoRestores(tool, where);
    }
  }
}

}  // namespace
}  // namespace qv::testing
