// Qoder: the China edition's settings in ~/.qoder-cn, the international
// edition's in ~/.qoder; both are kept in step.
#include "configurator/catalogue.h"
#include "configurator/effective_config.h"
#include "tools/tool.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> byokMembers() {
  return {"byok.provider", "byok.baseUrl", "byok.apiKey", "providers/qoder-custom-qorvane"};
}

// The international edition's settings, when its folder exists.
std::vector<fs::path> internationalSettings(const Platform& platform, const fs::path&) {
  std::vector<fs::path> found;
  if (auto settings = qoderInternationalSettings(platform)) found.push_back(std::move(*settings));
  return found;
}

}  // namespace

const Tool& qoderTool() {
  static const Tool tool{
      .ID = "qoder",
      .Name = "Qoder",
      .Category = "AI 编程助手",
      .Description = "需要本机已装 Qoder；配完打开模型列表的「自定义/BYOK」里会多一个QorvaneAPI供应商。",
      .logo = "qoder",
      // The China edition's file; the international edition's where only it is there.
      .ResolvePath =
          [](const Platform& platform, const fs::path& home) {
            std::error_code ec;
            auto international = qoderInternationalSettings(platform);
            if (international && !fs::is_directory(home / ".qoder-cn", ec)) return *international;
            return home / ".qoder-cn" / "settings.json";
          },
      .CLICommands = {"qoder"},
      .AppFolders = {"Qoder", "QoderCN", ".qoder-cn", ".qoder"},
      .RegistryKeywords = {"Qoder"},
      .processes = ToolProcesses{.names = {"Qoder", "QoderCN"}, .launchKeywords = {"Qoder"}},
      .write = configureQoder,
      .url = WriterURL::BaseWithV1,
      .ownedFiles = {{"settings.json", OwnedFormat::Json, theConfigFile(), false, true, byokMembers()},
                     {"international settings.json", OwnedFormat::Json, internationalSettings, false, true,
                      byokMembers()}},
      .readBack = readQoderConfig,
  };
  return tool;
}

}  // namespace qv
