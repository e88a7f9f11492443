// One supported tool, described in one place: what the cards show, where
// its files are, how it is found installed, its processes, its writer and
// the members the writer owns, how its configuration is read back and
// checked, what may win over it, the request it sends, and whether it sends
// through the local gateway. Each tool's record is in its own file here;
// tools.h holds the one table.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "configurator/writers/owned_members.h"
#include "configurator/writers/writers.h"
#include "platform/platform.h"
#include "support/result.h"

namespace qv {

class Engine;
struct EffectiveConfig;
struct ConfigOverride;

// Which form of the relay's base URL the writer gets.
enum class WriterURL {
  Base,        // the origin without "/v1" (Anthropic-style tools, the gateway)
  BaseWithV1,  // the same followed by "/v1" (OpenAI-style tools)
};

// A desktop tool's processes: what stop, restart and the stale-process
// check look for.
struct ToolProcesses {
  // Process names as the process list shows them (no ".exe"); also the
  // executable base names the restart searches look for.
  std::vector<std::string> names;
  // The words that find the tool in uninstall entries, shortcuts and the
  // Start menu.
  std::vector<std::string> launchKeywords;
  // Set where a command-line program shares the process name: whether an
  // executable path is the desktop tool's. Such a tool is stopped only by
  // the place of its executable. Unset: every path is the tool's.
  bool (*ownsExecutable)(const Platform&, const std::string& exePath) = nullptr;
};

// (status code, message) of the self-check.
using Verdict = std::pair<std::string, std::string>;

struct Tool {
  // ----- identity and the card's texts
  std::string ID;
  std::string Name;
  std::string Category;
  std::string Description;
  bool SupportModel = false;
  // The model the page configures the tool with; "" leaves the choice to
  // the writer (it picks from the key's own models).
  std::string defaultModel;
  // The model named by a configure lands in the tool's files (a connection
  // test that fails on the model can offer another one).
  bool takesModelChoice = false;
  // The name of the tool's mark on the page; "" draws its initials.
  std::string logo;

  // ----- where its files are: the default configuration file, from the
  // home folder (the platform gives the environment where a tool's
  // location depends on it).
  std::function<std::filesystem::path(const Platform&, const std::filesystem::path& home)> ResolvePath;

  // ----- how it is found installed
  std::vector<std::string> CLICommands;
  // Names starting with "." are home-folder configuration folders, skipped
  // by the program-folder search.
  std::vector<std::string> AppFolders;
  std::vector<std::string> RegistryKeywords;
  // Patterns of Store package folders under LOCALAPPDATA\Packages.
  std::vector<std::string> storePackages;
  // Patterns of editor extension folders (under ~/.vscode and ~/.cursor).
  std::vector<std::string> editorExtensions;
  // A non-empty configuration file counts as installed.
  bool configFileShowsInstall = false;

  // ----- its processes; absent for a command-line tool (it cannot be
  // stopped or restarted).
  std::optional<ToolProcesses> processes;

  // ----- its writer and the members the writer owns
  Status (*write)(const WriterInput&) = nullptr;
  WriterURL url = WriterURL::BaseWithV1;
  std::vector<OwnedFile> ownedFiles;
  // The writer hands the local gateway its configuration: the tool sends
  // through the gateway.
  bool feedsGateway = false;
  // A background server of the tool keeps the key it started with and is
  // restarted after a write.
  bool hasAppServer = false;

  // ----- how its effective configuration is read back from its files
  Result<EffectiveConfig> (*readBack)(const Engine&, const std::filesystem::path& configPath) = nullptr;

  // ----- its status rule: the "missing" message where the tool's own
  // differs, and the check that runs when the configuration file does not
  // hold the key itself; nullopt falls back to the common rule.
  const char* missingMessage = nullptr;
  std::optional<Verdict> (*inspect)(const Platform&, const std::filesystem::path& configPath,
                                    const std::string& config, const std::string& key) = nullptr;

  // ----- its override rules, and the request it sends
  void (*findOverrides)(const Engine&, const std::filesystem::path& configPath, const std::string& ownKey,
                        std::vector<ConfigOverride>& out) = nullptr;
  // The headers the tool names itself with.
  std::vector<std::pair<std::string, std::string>> clientHeaders;
  // What the tool appends to ".../v1/messages".
  std::string messagesQuery;
};

}  // namespace qv
