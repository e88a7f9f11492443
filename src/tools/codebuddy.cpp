// CodeBuddy (and its China edition): the same models file as WorkBuddy.
#include "configurator/catalogue.h"
#include "configurator/effective_config.h"
#include "tools/tool.h"

namespace qv {

const Tool& codeBuddyTool() {
  static const Tool tool{
      .ID = "codebuddy",
      .Name = "CodeBuddy",
      .Category = "AI 编程助手",
      .Description = "需要本机已装 CodeBuddy；没装会被拦下，装好后点「重新查找」再配。",
      .logo = "codebuddy",
      .ResolvePath = underHome({".codebuddy", "models.json"}),
      .CLICommands = {"codebuddy"},
      .AppFolders = {"CodeBuddy", "CodeBuddy CN", ".codebuddy", ".codebuddycn"},
      .RegistryKeywords = {"CodeBuddy"},
      .processes = ToolProcesses{.names = {"CodeBuddy CN", "CodeBuddy"}, .launchKeywords = {"CodeBuddy"}},
      .write = configureBuddyModels,
      .url = WriterURL::BaseWithV1,
      .ownedFiles = {buddyModelsFile()},
      .readBack = readBuddyModelsConfig,
  };
  return tool;
}

}  // namespace qv
