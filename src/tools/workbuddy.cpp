// WorkBuddy: its models file lists our provider's models.
#include "configurator/catalogue.h"
#include "configurator/effective_config.h"
#include "tools/tool.h"

namespace qv {

const Tool& workBuddyTool() {
  static const Tool tool{
      .ID = "workbuddy",
      .Name = "WorkBuddy",
      .Category = "AI 编程助手",
      .Description = "需要本机已装 WorkBuddy；没装会被拦下，装好后点「重新查找」再配。",
      .logo = "workbuddy",
      .ResolvePath = underHome({".workbuddy", "models.json"}),
      .CLICommands = {"workbuddy"},
      .AppFolders = {"WorkBuddy", ".workbuddy"},
      .RegistryKeywords = {"WorkBuddy"},
      .processes = ToolProcesses{.names = {"WorkBuddy"}, .launchKeywords = {"WorkBuddy"}},
      .write = configureBuddyModels,
      .url = WriterURL::BaseWithV1,
      .ownedFiles = {buddyModelsFile()},
      .readBack = readBuddyModelsConfig,
  };
  return tool;
}

}  // namespace qv
