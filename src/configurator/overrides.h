// What wins over, or bypasses, the configuration we wrote for a tool: an
// environment variable the tool reads before its file, a second file it
// merges over ours, a sign-in whose own key it sends next to ours, a
// process that started before our last write.
//
// Only rules that were checked against the tools themselves are here (with
// a loopback fake relay): Claude Code 2.1.347, Codex 0.177.3, OpenCode
// 1.19.5. Variables the tool ignores for our entry are deliberately not
// reported (ANTHROPIC_BASE_URL, ANTHROPIC_AUTH_TOKEN and ANTHROPIC_MODEL for
// Claude Code, whose settings "env" wins; OPENAI_BASE_URL and OPENAI_API_KEY
// for Codex and OpenCode).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "configurator/engine.h"
#include "support/json.h"

namespace qv {

struct ConfigOverride {
  std::string Source;  // where it is set: "环境变量", "~/.bashrc", "HKCU\\Environment", a file…
  std::string Detail;  // what wins and how to remove it
  // Only possibly in effect (a start file's value the shell works out at
  // run time): shown, but the connection test goes on.
  bool Possible = false;

  static constexpr auto jsonFields() {
    return std::tuple{field("source", &ConfigOverride::Source), field("detail", &ConfigOverride::Detail)};
  }
};

// Where an environment variable that a tool sees can come from, in the order
// they are looked at: the program's own environment, the user's and the
// machine's environment in the registry (what a newly started program gets
// on Windows), and the `export` lines of the shell start files (what a
// terminal gets; read as text, never run).
struct EnvSighting {
  std::string source;
  std::string value;
  // False when a start file's value depends on what only the shell knows
  // at run time (a command's output, a variable set elsewhere).
  bool certain = true;
};
std::vector<EnvSighting> findEnvVariable(const Platform& platform, const std::string& name);

// The overrides found for a tool whose files hold `configPath` (the resolved
// configuration file); a variable holding `ownKey` (the key we wrote) is
// none. Never fails; unreadable places count as empty.
std::vector<ConfigOverride> findOverrides(const Engine& engine, const Tool& tool,
                                          const std::filesystem::path& configPath, const std::string& ownKey);

// Each tool's rules (its record names them); `ownKey` comes trimmed.
void claudeCodeOverrides(const Engine& engine, const std::filesystem::path& configPath, const std::string& ownKey,
                         std::vector<ConfigOverride>& out);
void codexOverrides(const Engine& engine, const std::filesystem::path& configPath, const std::string& ownKey,
                    std::vector<ConfigOverride>& out);
void openCodeOverrides(const Engine& engine, const std::filesystem::path& configPath, const std::string& ownKey,
                       std::vector<ConfigOverride>& out);

// A running process of the tool that started before the configuration file
// was last written keeps the old settings. `processStarts` holds the start
// times (Unix seconds) of the tool's running processes.
std::vector<ConfigOverride> findStaleProcesses(const std::string& toolName, const std::filesystem::path& configPath,
                                               const std::vector<std::int64_t>& processStarts);

}  // namespace qv
