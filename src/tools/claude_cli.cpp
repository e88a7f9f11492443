// Claude Code, the command-line program: the "env" section of its
// settings.
#include "configurator/catalogue.h"
#include "configurator/effective_config.h"
#include "configurator/overrides.h"
#include "tools/tool.h"

namespace qv {

namespace {

std::vector<std::string> settingsEnv() {
  std::vector<std::string> members;
  for (const char* name :
       {"ANTHROPIC_BASE_URL", "ANTHROPIC_AUTH_TOKEN", "ANTHROPIC_API_KEY", "ANTHROPIC_MODEL",
        "ANTHROPIC_DEFAULT_SONNET_MODEL", "ANTHROPIC_DEFAULT_SONNET_MODEL_NAME", "ANTHROPIC_DEFAULT_OPUS_MODEL",
        "ANTHROPIC_DEFAULT_OPUS_MODEL_NAME", "ANTHROPIC_DEFAULT_HAIKU_MODEL", "ANTHROPIC_DEFAULT_HAIKU_MODEL_NAME",
        "ANTHROPIC_DEFAULT_FABLE_MODEL", "ANTHROPIC_DEFAULT_FABLE_MODEL_NAME", "CLAUDE_CODE_SUBAGENT_MODEL"})
    members.push_back(std::string("env/") + name);
  return members;
}

}  // namespace

const Tool& claudeCLITool() {
  static const Tool tool{
      .ID = "claude_cli",
      .Name = "Claude CLI",
      .Category = "终端编程",
      .Description = "写 ~/.claude/settings.json 的 env 段：站点地址 + 密钥 + 模型槽位。改完重开终端生效。",
      .SupportModel = true,
      .defaultModel = "claude-sonnet-4-5",
      .takesModelChoice = true,
      .logo = "claude",
      .ResolvePath = underHome({".claude", "settings.json"}),
      .CLICommands = {"claude"},
      .AppFolders = {".claude"},
      .RegistryKeywords = {},
      .storePackages = {"Claude_*"},
      .editorExtensions = {"*claude*"},
      .configFileShowsInstall = true,
      .write = configureClaudeCLI,
      .url = WriterURL::Base,
      .ownedFiles = {{"settings.json", OwnedFormat::Json, theConfigFile(), false, true, settingsEnv()}},
      .readBack = readClaudeCodeConfig,
      .findOverrides = claudeCodeOverrides,
      // How it names itself, as measured against a loopback relay (Claude
      // Code 2.1.347).
      .clientHeaders = {{"User-Agent", "claude-cli/2.1.347 (external, cli)"},
                        {"x-app", "cli"},
                        {"anthropic-beta", "claude-code-20250219"}},
      .messagesQuery = "?beta=true",
  };
  return tool;
}

}  // namespace qv
