// ZCode: our provider and its rules in provider_config.json.
#include "configurator/catalogue.h"
#include "configurator/effective_config.h"
#include "tools/tool.h"

namespace qv {

const Tool& zcodeTool() {
  static const Tool tool{
      .ID = "zcode",
      .Name = "ZCode",
      .Category = "AI 编程助手",
      .Description = "需要本机已装 ZCode；配之前请先完全退出，配完再打开供应商列表会多一个「QorvaneAPI」。",
      .logo = "zcode",
      .ResolvePath = underHome({".zcode", "v2", "provider_config.json"}),
      .CLICommands = {"zcode"},
      .AppFolders = {"ZCode", ".zcode"},
      .RegistryKeywords = {"ZCode"},
      .processes = ToolProcesses{.names = {"ZCode"}, .launchKeywords = {"ZCode"}},
      .write = configureZCode,
      .url = WriterURL::BaseWithV1,
      .ownedFiles = {{"provider_config.json", OwnedFormat::Json, theConfigFile(), false, true,
                      {"schemaVersion", "config/providerOrder/[=qorvane]",
                       "config/providerConfigRules/providerRules/[providerId=qorvane]",
                       "config/modelConfigRules/providerModelRules/[providerId=qorvane]",
                       "config/modelConfigRules/manualProviderModelRules", "config/defaultModelSelection",
                       "defaultModelSelection"}}},
      .readBack = readZCodeConfig,
  };
  return tool;
}

}  // namespace qv
