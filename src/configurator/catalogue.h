// Where the tools keep their files: the path helpers the tools' records
// (src/tools/) and the configurator share.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qv {

// A tool's default configuration file: these segments below the home
// folder.
std::function<std::filesystem::path(const Platform&, const std::filesystem::path& home)> underHome(
    std::vector<std::string> parts);

// The user's home folder, or an empty path when it cannot be determined
// (paths built from it then become relative; nothing is reported).
std::filesystem::path homeFolder(const Platform& platform);

// The value of an environment variable, or nullopt when it is unset or empty.
std::optional<std::string> envValue(const Platform& platform, const std::string& name);

// The first existing of LOCALAPPDATA\Claude\claude_desktop_config.json, the
// Store edition's copy under LOCALAPPDATA\Packages\Claude_*, and
// APPDATA\Claude\claude_desktop_config.json; when none exists, the first of
// them; with neither variable set, home\AppData\Roaming\Claude\....
std::filesystem::path resolveClaudeDesktopConfigPath(const Platform& platform, const std::filesystem::path& home);

// <userData>\Data\cherrystudio.sqlite: userData is the folder named by
// "app.user_data_path" in ~/.cherrystudio/boot-config.json when the user
// moved it, else APPDATA\CherryStudio (home\AppData\Roaming\CherryStudio
// when APPDATA is not set).
std::filesystem::path resolveCherryStudioConfigPath(const Platform& platform, const std::filesystem::path& home);

// The "Claude-3p" folder beside the folder that holds Claude Desktop's
// configuration file, where releases before the current ones read their
// external-gateway library.
std::filesystem::path resolveClaudeThreePDir(const std::filesystem::path& configPath);

// The configuration library Claude Desktop reads at launch:
// LOCALAPPDATA\Claude-3p\configLibrary (home\AppData\Local\... when the
// variable is not set), for the Store edition as well.
std::filesystem::path claudeDesktopLibrary(const Platform& platform);

// Every library a write keeps in step: the one the app reads, then the
// older one beside the main configuration (resolveClaudeThreePDir) only
// when that folder already exists and is another folder.
std::vector<std::filesystem::path> claudeDesktopLibraries(const Platform& platform,
                                                          const std::filesystem::path& configPath);

// The international edition of Qoder keeps its settings in ~/.qoder, the
// China edition in ~/.qoder-cn: the settings file of the international
// edition when its folder exists.
std::optional<std::filesystem::path> qoderInternationalSettings(const Platform& platform);

// DeepSeek Harness's data folder: DSH_HOME when set, else home\.dsh.
std::filesystem::path deepSeekHarnessHome(const Platform& platform);

}  // namespace qv
