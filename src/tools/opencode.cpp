// OpenCode, the command-line program: our provider in opencode.json.
#include "configurator/catalogue.h"
#include "configurator/effective_config.h"
#include "configurator/overrides.h"
#include "tools/tool.h"

namespace qv {

namespace fs = std::filesystem;

const Tool& openCodeTool() {
  static const Tool tool{
      .ID = "opencode",
      .Name = "opencode",
      .Category = "终端编程",
      .Description = "需要本机已装 opencode；没装会被拦下。配好后里面会多一个「QorvaneAPI」供应商，模型已排好。",
      .logo = "opencode",
      .ResolvePath = underHome({".config", "opencode", "opencode.json"}),
      .CLICommands = {"opencode"},
      .AppFolders = {(fs::path(".config") / "opencode").string()},
      .RegistryKeywords = {"opencode"},
      .write = configureOpenCode,
      .url = WriterURL::BaseWithV1,
      .ownedFiles = {{"opencode.json", OwnedFormat::Json, theConfigFile(), false, true,
                      {"$schema", "provider/qorvane", "model"}}},
      .readBack = readOpenCodeConfig,
      .findOverrides = openCodeOverrides,
      // As measured against a loopback relay (OpenCode 1.19.5).
      .clientHeaders = {{"User-Agent", "opencode/1.19.5"}},
  };
  return tool;
}

}  // namespace qv
