// Codex (the desktop app, named ChatGPT on some machines, and the
// command-line program): config.toml, its model catalogue and auth.json.
#include "configurator/catalogue.h"
#include "configurator/effective_config.h"
#include "configurator/overrides.h"
#include "configurator/status_rules.h"
#include "process/stop_app.h"
#include "tools/tool.h"

namespace qv {

const Tool& codexTool() {
  static const Tool tool{
      .ID = "codex",
      .Name = "ChatGPT / Codex",
      .Category = "终端编程",
      .Description = "写入 ~/.codex/config.toml 与 auth.json，设为默认供应商并自动配置响应协议。",
      .SupportModel = true,
      .defaultModel = "gpt-5.4",
      .takesModelChoice = true,
      .logo = "codex",
      .ResolvePath = underHome({".codex", "config.toml"}),
      .CLICommands = {"codex"},
      .AppFolders = {".codex", "Codex", "ChatGPT", "OpenAI.Codex"},
      .RegistryKeywords = {"Codex", "ChatGPT"},
      .storePackages = {"OpenAI.Codex_*", "OpenAI.ChatGPT_*"},
      .editorExtensions = {"openai.*"},
      .processes = ToolProcesses{.names = {"ChatGPT", "Codex"},
                                 .launchKeywords = {"OpenAI.Codex", "Codex", "ChatGPT"},
                                 .ownsExecutable = isCodexDesktopExe},
      .write = configureCodex,
      .url = WriterURL::BaseWithV1,
      .ownedFiles =
          {
              {"config.toml", OwnedFormat::Toml, theConfigFile(), false, false,
               {"model_catalog_json", "model_provider", "model", "model_providers/qorvane"}},
              {"qorvane-model-catalog.json", OwnedFormat::Json, besideConfig("qorvane-model-catalog.json"), true,
               false, {"models"}},
              {"auth.json", OwnedFormat::Json, besideConfig("auth.json"), true, true, {"OPENAI_API_KEY"}},
          },
      .hasAppServer = true,
      .readBack = readCodexConfig,
      .inspect = inspectCodexAuth,
      .findOverrides = codexOverrides,
      // As measured against a loopback relay (Codex 0.177.3).
      .clientHeaders = {{"User-Agent", "codex_cli_rs/0.177.3"}, {"originator", "codex_cli_rs"}},
  };
  return tool;
}

}  // namespace qv
