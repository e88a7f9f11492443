// Cherry Studio 2.x: our provider and its models are rows of its SQLite
// database.
#include "configurator/catalogue.h"
#include "configurator/effective_config.h"
#include "configurator/status_rules.h"
#include "tools/tool.h"

namespace qv {

const Tool& cherryStudioTool() {
  static const Tool tool{
      .ID = "cherry_studio",
      .Name = "Cherry Studio",
      .Category = "桌面客户端",
      .Description = "必须先在 Cherry Studio 里打开过一次；写入前请完全退出它，否则会被回写覆盖。",
      .logo = "cherry_studio",
      .ResolvePath = resolveCherryStudioConfigPath,
      .CLICommands = {},
      .AppFolders = {"CherryStudio", "Cherry Studio"},
      .RegistryKeywords = {"Cherry Studio", "CherryStudio"},
      .processes = ToolProcesses{.names = {"Cherry Studio", "CherryStudio"},
                                 .launchKeywords = {"Cherry Studio", "CherryStudio"}},
      .write = configureCherryStudio,
      .url = WriterURL::Base,
      .ownedFiles = {{"cherrystudio.sqlite", OwnedFormat::CherryDatabase, theConfigFile(), false, true,
                      {"user_provider[provider_id=qorvane-api]", "user_model[provider_id=qorvane-api]"}}},
      .readBack = readCherryStudioConfig,
      // Cherry Studio 1.x keeps no database; 2.x makes it at its first start.
      .missingMessage =
          "没有找到 Cherry Studio 2.x 的数据库（1.x 版本没有数据库）：点「配置」会打开 Cherry Studio 自己的导入链接，"
          "Cherry Studio 会弹窗请你确认添加；或请先把 Cherry Studio 升级到 2.x，打开一次后再点「配置」",
      .inspect = inspectCherryStudio,
  };
  return tool;
}

}  // namespace qv
