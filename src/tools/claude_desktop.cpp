// Claude Desktop: its main configuration switches it to a third-party
// gateway, the gateway library holds our entry, and it sends through the
// program's local gateway.
#include "configurator/catalogue.h"
#include "configurator/effective_config.h"
#include "configurator/file_glob.h"
#include "configurator/status_rules.h"
#include "support/utf8_path.h"
#include "process/stop_app.h"
#include "tools/tool.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// In the library Claude Desktop reads and, where it exists, the older one.
LocateOwned inLibraries(const char* name) {
  return [name](const Platform& platform, const fs::path& config) {
    std::vector<fs::path> files;
    for (const auto& library : claudeDesktopLibraries(platform, config)) files.push_back(library / name);
    return files;
  };
}

// The Store edition's copies of the main configuration; the writer
// switches only those that exist.
std::vector<fs::path> storeCopies(const Platform& platform, const fs::path&) {
  std::vector<fs::path> found;
  auto local = envValue(platform, "LOCALAPPDATA");
  if (!local) return found;
  for (const auto& package : globEntries(pathFromUTF8(*local) / "Packages", "Claude_*")) {
    fs::path copy = package / "LocalCache" / "Roaming" / "Claude" / "claude_desktop_config.json";
    std::error_code ec;
    if (fs::exists(copy, ec)) found.push_back(std::move(copy));
  }
  return found;
}

}  // namespace

const Tool& claudeDesktopTool() {
  static const Tool tool{
      .ID = "claude_desktop",
      .Name = "Claude 桌面端",
      .Category = "桌面客户端",
      .Description = "定位 Claude Desktop 配置文件，配完请从系统托盘完全退出 Claude 后再重新打开。",
      .SupportModel = true,
      .defaultModel = "claude-sonnet-4-5",
      .logo = "claude",
      .ResolvePath = resolveClaudeDesktopConfigPath,
      .CLICommands = {},
      .AppFolders = {"Claude"},
      .RegistryKeywords = {"Claude"},
      .storePackages = {"Claude_*"},
      .processes =
          ToolProcesses{.names = {"Claude"}, .launchKeywords = {"Claude"}, .ownsExecutable = isClaudeDesktopExe},
      .write = configureClaudeDesktop,
      .url = WriterURL::Base,
      .ownedFiles =
          {
              {"claude_desktop_config.json", OwnedFormat::Json, theConfigFile(), false, false,
               {"deploymentMode", "qorvaneApi"}},
              {"store-copy", OwnedFormat::Json, storeCopies, false, false, {"deploymentMode"}},
              {"_meta.json", OwnedFormat::Json, inLibraries("_meta.json"), false, false,
               {"entries/[id=00000000-0000-4000-8000-0000000000cc]", "appliedId", "isManaged"}},
              {"entry", OwnedFormat::Json, inLibraries("00000000-0000-4000-8000-0000000000cc.json"), true, true,
               {"chatTabEnabled", "coworkEgressAllowedHosts", "disableDeploymentModeChooser", "inference",
                "inferenceCredentialKind", "inferenceGatewayApiKey", "inferenceGatewayAuthScheme",
                "inferenceGatewayBaseUrl", "inferenceModels", "inferenceProvider", "isClaudeCodeForDesktopEnabled",
                "modelDiscoveryEnabled"}},
          },
      .feedsGateway = true,
      .readBack = readClaudeDesktopConfig,
      .inspect = inspectClaudeDesktop,
  };
  return tool;
}

}  // namespace qv
