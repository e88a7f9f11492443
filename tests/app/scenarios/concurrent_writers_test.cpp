// Several processes of the real executable configuring and undoing
// different tools at the same moment, as the window, `serve` and a script's
// `call` may: every record of "originals.json" must survive, and every
// tool's files must agree with its record.
#include <gtest/gtest.h>

#include <thread>

#include "testing/fake_relay.h"
#include "support/json.h"
#include "testing/run_program.h"
#include "testing/temp_home.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

const std::string kKey = "sk-e2e-concurrent-0001";

struct Tool {
  const char* id;
  const char* command;
  const char* file;  // holds the key once configured
};

const Tool kTools[] = {
    {"claude_cli", "claude", ".claude/settings.json"},
    {"codex", "codex", ".codex/auth.json"},
    {"opencode", "opencode", ".config/opencode/opencode.json"},
    {"codebuddy", "codebuddy", ".codebuddy/models.json"},
    {"workbuddy", "workbuddy", ".workbuddy/models.json"},
};

// Runs one `call` per tool at once and returns their runs.
std::vector<ProgramRun> allAtOnce(const std::string& operation, const std::string& argsTail) {
  std::vector<ProgramRun> runs(std::size(kTools));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < std::size(kTools); ++i) {
    threads.emplace_back([&, i] {
      runs[i] = callAssistant(operation, "[\"" + std::string(kTools[i].id) + "\"" + argsTail + "]");
    });
  }
  for (auto& t : threads) t.join();
  return runs;
}

Json record(const TempHome& home) {
  auto parsed = parseJSON(home.read(home.dataDir() / "originals.json"));
  return parsed && parsed->is_object() ? *parsed : Json::object();
}

TEST(ConcurrentWriters, ConfiguresAndUndosOfDifferentToolsAtOnceLoseNothing) {
  FakeRelay relay;
  relay.replyModels({"claude-sonnet-4-5", "gpt-5.4"});
  // Enough rounds to catch the lost record: without the lock between
  // processes most rounds lost one.
  constexpr int kRounds = 6;
  int lostRounds = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempHome home;
    fs::create_directories(home.path() / "bin");
    home.setEnv("PATH", (home.path() / "bin").string());
    for (const auto& tool : kTools) {
      auto p = home.write(fs::path("bin") / tool.command, "#!/bin/sh\n");
      fs::permissions(p, fs::perms::owner_all);
    }
    home.write(".claude/settings.json", R"({"env":{"ANTHROPIC_MODEL":"mine"},"theme":"dark"})");
    home.write(home.dataDir() / "session.json",
               encodeJSON(Json{{"base_url", relay.origin()}, {"mode", "key"}, {"selected_key", kKey}}, {.indent = 2}));

    bool lost = false;
    for (const auto& run : allAtOnce("ConfigureApp", ",\"\",false")) EXPECT_EQ(run.exitCode, 0) << run.err;
    Json configured = record(home);
    for (const auto& tool : kTools) {
      SCOPED_TRACE(tool.id);
      EXPECT_NE(home.read(tool.file).find(kKey), std::string::npos);
      const bool kept = configured.contains(tool.id) && configured[tool.id].value("configured", false);
      EXPECT_TRUE(kept) << configured.dump(2);
      lost = lost || !kept;
    }

    for (const auto& run : allAtOnce("RestoreApp", ",false")) EXPECT_EQ(run.exitCode, 0) << run.err;
    Json undone = record(home);
    for (const auto& tool : kTools) {
      SCOPED_TRACE(tool.id);
      EXPECT_EQ(home.read(tool.file).find(kKey), std::string::npos) << home.read(tool.file);
      const bool kept = undone.contains(tool.id) && !undone[tool.id].value("configured", true);
      EXPECT_TRUE(kept) << undone.dump(2);
      lost = lost || !kept;
    }
    EXPECT_EQ(home.read(".claude/settings.json"), R"({"env":{"ANTHROPIC_MODEL":"mine"},"theme":"dark"})");
    lostRounds += lost ? 1 : 0;
  }
  EXPECT_EQ(lostRounds, 0) << "rounds that lost a record: " << lostRounds << " of " << kRounds;
}

}  // namespace
}  // namespace qv::testing
