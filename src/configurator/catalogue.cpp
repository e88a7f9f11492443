#include "configurator/catalogue.h"

#include "configurator/file_glob.h"
#include "configurator/process_table.h"
#include "support/utf8_path.h"
#include "files/file_io.h"
#include "support/json.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

auto underHome(std::vector<std::string> parts) {
  return [parts = std::move(parts)](const Platform&, const fs::path& home) {
    fs::path p = home;
    for (const auto& part : parts) p /= part;
    return p;
  };
}

bool existsNoError(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

}  // namespace

std::vector<AppDefinition> definitions() {
  return {
      {"deepseek_harness", "DeepSeek Harness", "终端编程",
       "写入 ~/.dsh/profiles/desktop/cordis.patch.yml，自动配置QorvaneAPI地址与密钥。", false, {"dsh"},
       {".dsh", "DSH Desktop", "DSH NEXT", "DeepSeek Harness"}, {"DeepSeek Harness", "dsh-desktop"},
       [](const Platform& platform, const fs::path&) {
         return deepSeekHarnessHome(platform) / "profiles" / "desktop" / "cordis.patch.yml";
       }},
      {"workbuddy", "WorkBuddy", "AI 编程助手", "需要本机已装 WorkBuddy；没装会被拦下，装好后点「重新查找」再配。",
       false, {"workbuddy"}, {"WorkBuddy", ".workbuddy"}, {"WorkBuddy"}, underHome({".workbuddy", "models.json"})},
      {"codebuddy", "CodeBuddy", "AI 编程助手", "需要本机已装 CodeBuddy；没装会被拦下，装好后点「重新查找」再配。",
       false, {"codebuddy"}, {"CodeBuddy", "CodeBuddy CN", ".codebuddy", ".codebuddycn"}, {"CodeBuddy"},
       underHome({".codebuddy", "models.json"})},
      {"claude_cli", "Claude CLI", "终端编程",
       "写 ~/.claude/settings.json 的 env 段：站点地址 + 密钥 + 模型槽位。改完重开终端生效。", true, {"claude"},
       {".claude"}, {}, underHome({".claude", "settings.json"})},
      {"claude_desktop", "Claude 桌面端", "桌面客户端",
       "定位 Claude Desktop 配置文件，配完请从系统托盘完全退出 Claude 后再重新打开。", true, {}, {"Claude"},
       {"Claude"}, resolveClaudeDesktopConfigPath},
      {"codex", "ChatGPT / Codex", "终端编程", "写入 ~/.codex/config.toml 与 auth.json，设为默认供应商并自动配置响应协议。",
       true, {"codex"}, {".codex", "Codex", "ChatGPT", "OpenAI.Codex"}, {"Codex", "ChatGPT"},
       underHome({".codex", "config.toml"})},
      {"cherry_studio", "Cherry Studio", "桌面客户端",
       "必须先在 Cherry Studio 里打开过一次；写入前请完全退出它，否则会被回写覆盖。", false, {},
       {"CherryStudio", "Cherry Studio"}, {"Cherry Studio", "CherryStudio"}, resolveCherryStudioConfigPath},
      {"opencode", "opencode", "终端编程",
       "需要本机已装 opencode；没装会被拦下。配好后里面会多一个「QorvaneAPI」供应商，模型已排好。", false, {"opencode"},
       {(fs::path(".config") / "opencode").string()}, {"opencode"},
       underHome({".config", "opencode", "opencode.json"})},
      {"zcode", "ZCode", "AI 编程助手",
       "需要本机已装 ZCode；配之前请先完全退出，配完再打开供应商列表会多一个「QorvaneAPI」。", false, {"zcode"},
       {"ZCode", ".zcode"}, {"ZCode"}, underHome({".zcode", "v2", "provider_config.json"})},
      {"qoder", "Qoder", "AI 编程助手", "需要本机已装 Qoder；配完打开模型列表的「自定义/BYOK」里会多一个QorvaneAPI供应商。",
       false, {"qoder"}, {"Qoder", "QoderCN", ".qoder-cn", ".qoder"}, {"Qoder"},
       // The China edition's file; the international edition's where only it is there.
       [](const Platform& platform, const fs::path& home) {
         std::error_code ec;
         auto international = qoderInternationalSettings(platform);
         if (international && !fs::is_directory(home / ".qoder-cn", ec)) return *international;
         return home / ".qoder-cn" / "settings.json";
       }},
  };
}

fs::path homeFolder(const Platform& platform) {
  auto home = platform.homeDir();
  return home ? *home : fs::path();
}

std::optional<std::string> envValue(const Platform& platform, const std::string& name) {
  auto v = platform.getEnv(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

fs::path resolveClaudeDesktopConfigPath(const Platform& platform, const fs::path& home) {
  std::vector<fs::path> candidates;
  if (auto local = envValue(platform, "LOCALAPPDATA")) {
    candidates.push_back(pathFromUTF8(*local) / "Claude" / "claude_desktop_config.json");
    // The Store edition keeps its configuration inside its package folder.
    for (const auto& package : globEntries(pathFromUTF8(*local) / "Packages", "Claude_*")) {
      auto p = package / "LocalCache" / "Roaming" / "Claude" / "claude_desktop_config.json";
      if (existsNoError(p)) {
        candidates.push_back(p);
        break;
      }
    }
  }
  if (auto roaming = envValue(platform, "APPDATA")) {
    candidates.push_back(pathFromUTF8(*roaming) / "Claude" / "claude_desktop_config.json");
  }
  for (const auto& c : candidates) {
    if (existsNoError(c)) return c;
  }
  if (!candidates.empty()) return candidates.front();
  return home / "AppData" / "Roaming" / "Claude" / "claude_desktop_config.json";
}

namespace {

// The data folder a user moved Cherry Studio to: "app.user_data_path" of
// ~/.cherrystudio/boot-config.json (a nested "app" object, or the dotted
// name itself); nullopt when the file or the member is not there.
std::optional<fs::path> cherryMovedUserData(const fs::path& home) {
  auto bytes = readFileBytes(home / ".cherrystudio" / "boot-config.json");
  if (!bytes) return std::nullopt;
  auto doc = parseJSON(*bytes);
  if (!doc || !doc->is_object()) return std::nullopt;
  const Json* value = nullptr;
  if (auto app = doc->find("app"); app != doc->end() && app->is_object()) {
    if (auto it = app->find("user_data_path"); it != app->end()) value = &*it;
  }
  if (value == nullptr) {
    if (auto it = doc->find("app.user_data_path"); it != doc->end()) value = &*it;
  }
  if (value == nullptr || !value->is_string() || value->get<std::string>().empty()) return std::nullopt;
  return pathFromUTF8(value->get<std::string>());
}

}  // namespace

fs::path resolveCherryStudioConfigPath(const Platform& platform, const fs::path& home) {
  if (auto moved = cherryMovedUserData(home)) return *moved / "Data" / "cherrystudio.sqlite";
  auto roaming = envValue(platform, "APPDATA");
  fs::path base = roaming ? pathFromUTF8(*roaming) : home / "AppData" / "Roaming";
  return base / "CherryStudio" / "Data" / "cherrystudio.sqlite";
}

fs::path resolveClaudeThreePDir(const fs::path& configPath) {
  return configPath.parent_path().parent_path() / "Claude-3p";
}

fs::path claudeDesktopLibrary(const Platform& platform) {
  auto local = envValue(platform, "LOCALAPPDATA");
  fs::path base = local ? pathFromUTF8(*local) : homeFolder(platform) / "AppData" / "Local";
  return base / "Claude-3p" / "configLibrary";
}

std::vector<fs::path> claudeDesktopLibraries(const Platform& platform, const fs::path& configPath) {
  std::vector<fs::path> out{claudeDesktopLibrary(platform)};
  const fs::path older = resolveClaudeThreePDir(configPath) / "configLibrary";
  std::error_code ec;
  if (fs::is_directory(older, ec) && !fs::equivalent(older, out.front(), ec)) out.push_back(older);
  return out;
}

std::optional<fs::path> qoderInternationalSettings(const Platform& platform) {
  const fs::path folder = homeFolder(platform) / ".qoder";
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  return folder / "settings.json";
}

fs::path deepSeekHarnessHome(const Platform& platform) {
  if (auto dsh = envValue(platform, "DSH_HOME")) return pathFromUTF8(*dsh);
  return homeFolder(platform) / ".dsh";
}

bool IsDesktopApp(const std::string& id) {
  auto spec = getProcessSpec(id);
  return spec.found && !spec.processNames.empty();
}

}  // namespace qv
