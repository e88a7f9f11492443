// The self-check: does the tool's stored configuration hold the selected
// key? Only reads, never parses; every failure becomes a status and message.
#include <sqlite3.h>

#include <memory>

#include "configurator/catalogue.h"
#include "configurator/engine.h"
#include "configurator/safe_files.h"
#include "configurator/status_rules.h"
#include "support/utf8_path.h"
#include "support/strings.h"
#include "tools/tools.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// Shared by every "mismatch" verdict: text with "sk-" was found where the tool keeps its key, but
// not the selected key.
const char* kMismatch = "密钥和当前令牌对不上：可能切换过令牌但未重新点击「配置」";

// An empty needle is found at position 0 of any text, so an empty key must be ruled out before
// this is asked.
bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// Reads a file; nullopt when it cannot be read.
std::optional<std::string> readOptional(const fs::path& path) {
  auto bytes = readFileBytes(path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// The api_keys value of the relay's provider row, read through a read-only
// connection; nullopt when the database, the table or the row is not there.
std::optional<std::string> cherryStudioProviderKeys(const fs::path& database) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(pathToUTF8(database).c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  // SQLite can hand back a connection even when opening fails, and that one must be closed too, so
  // the handle gets its owner before rc is looked at.
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
  if (rc != SQLITE_OK) return std::nullopt;
  sqlite3_stmt* rawStmt = nullptr;
  if (sqlite3_prepare_v2(db.get(), "SELECT api_keys FROM user_provider WHERE provider_id = ? LIMIT 1", -1, &rawStmt,
                         nullptr) != SQLITE_OK)
    return std::nullopt;
  // Declared after db and therefore destroyed before it: sqlite3_close refuses a connection that
  // still has an unfinalized statement.
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(rawStmt, &sqlite3_finalize);
  // SQLITE_STATIC lets SQLite keep the pointer without copying, which holds because a string
  // literal outlives the statement.
  sqlite3_bind_text(stmt.get(), 1, "qorvane-api", -1, SQLITE_STATIC);
  if (sqlite3_step(stmt.get()) != SQLITE_ROW) return std::nullopt;
  const auto* text = sqlite3_column_text(stmt.get(), 0);
  if (text == nullptr) return std::nullopt;
  // The text belongs to the statement, so it is copied out before stmt finalizes it. The length is
  // asked for after sqlite3_column_text, so it counts the bytes of that UTF-8 form.
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 0)));
}

}  // namespace

std::optional<Verdict> inspectCherryStudio(const Platform&, const fs::path& database, const std::string&,
                                           const std::string& key) {
  if (auto keys = cherryStudioProviderKeys(database)) {
    if (contains(*keys, key)) return Verdict{"ok", "自检通过：QorvaneAPI供应商与密钥已写入 Cherry Studio 数据库"};
    if (contains(*keys, "sk-")) return Verdict{"mismatch", kMismatch};
  }
  return Verdict{"unconfigured", "暂未写入 Cherry Studio，请先完全退出 Cherry Studio 后点「配置」"};
}

std::optional<Verdict> inspectDeepSeekHarness(const Platform& platform, const fs::path&, const std::string& config,
                                              const std::string& key) {
  auto credentials = readOptional(deepSeekHarnessHome(platform) / ".credentials.yaml");
  if (credentials && contains(*credentials, key) && contains(config, "qvapi"))
    return Verdict{"ok", "自检通过：cordis.patch.yml 与 .credentials.yaml 已同步当前令牌"};
  if (!credentials || !contains(*credentials, "sk-") || contains(*credentials, key))
    return Verdict{"unconfigured", "暂未配置QorvaneAPI，点击「配置」将安全写入数组补丁与凭证"};
  return Verdict{"mismatch", kMismatch};
}

std::optional<Verdict> inspectClaudeDesktop(const Platform& platform, const fs::path&, const std::string&,
                                            const std::string& key) {
  const fs::path library = claudeDesktopLibrary(platform);
  const std::string entryID = "00000000-0000-4000-8000-0000000000cc";
  auto meta = readOptional(library / "_meta.json");
  auto entry = readOptional(library / (entryID + ".json"));
  if (meta && entry && contains(*meta, entryID) && contains(*entry, key))
    return Verdict{"ok", "自检通过：Claude 桌面端 3P 网关与当前令牌已同步"};
  if (!entry || !contains(*entry, "sk-"))
    return Verdict{"unconfigured", "暂未配置QorvaneAPI 3P 网关，点击「配置」后重启 Claude 桌面端即可生效"};
  return Verdict{"mismatch", kMismatch};
}

std::optional<Verdict> inspectCodexAuth(const Platform&, const fs::path& configPath, const std::string&,
                                        const std::string& key) {
  auto auth = readOptional(configPath.parent_path() / "auth.json");
  if (auth && contains(*auth, key)) return Verdict{"ok", "自检通过：config.toml 与 auth.json 已同步当前令牌"};
  return std::nullopt;
}

std::pair<std::string, std::string> Engine::inspectApp(const Tool& tool, const fs::path& configPath, bool exists,
                                                       const std::string& key) const {
  if (!exists && tool.missingMessage != nullptr) return {"missing", tool.missingMessage};
  if (!exists) return {"missing", "已检测到软件，配置文件尚未生成，点击「配置」将自动创建"};
  auto config = readFileBytes(configPath);
  if (!config) return {"unconfigured", "无法读取配置文件: " + config.error()};
  if (trimSpace(key).empty()) return {"unconfigured", "请先选择或输入一个 API Key 后再自检"};
  if (contains(*config, key)) return {"ok", "自检通过：当前令牌已正确写入配置文件"};

  if (tool.inspect != nullptr) {
    if (auto verdict = tool.inspect(platform_, configPath, *config, key)) return std::move(*verdict);
  }
  if (!contains(*config, "sk-")) return {"unconfigured", "密钥没写进去：配置文件里暂未找到当前令牌"};
  return {"mismatch", kMismatch};
}

AppConfigStatus Engine::buildStatus(const std::string& key, const std::string& /*baseURL*/,
                                    const Tool& def) const {
  const auto [path, isCustom] = resolveAppPath(def);
  std::error_code ec;
  const bool exists = fs::exists(path, ec);
  const bool detected = isAppInstalled(path, isCustom, def);
  auto [status, message] = detected ? inspectApp(def, path, exists, key)
                                    : Verdict{"not_installed", "未检测到本机安装 " + def.Name + "，装好后点「重新查找」再配"};
  AppConfigStatus out;
  out.ID = def.ID;
  out.Name = def.Name;
  out.Category = def.Category;
  out.Description = def.Description;
  out.ConfigPath = shortenHomePath(pathToUTF8(path));
  out.Exists = exists;
  out.Detected = detected;
  out.CheckStatus = std::move(status);
  out.CheckMessage = std::move(message);
  out.DefaultChecked = exists && detected;
  out.SupportModel = def.SupportModel;
  out.CanRestart = def.processes.has_value();
  out.DefaultModel = def.defaultModel;
  out.TakesModelChoice = def.takesModelChoice;
  out.Logo = def.logo;
  out.FeedsGateway = def.feedsGateway;
  out.RestoreFiles = restorableFiles(def.ID);
  return out;
}

std::vector<AppConfigStatus> Engine::ScanAll(const std::string& key, const std::string& baseURL) const {
  std::vector<AppConfigStatus> out;
  for (const Tool* tool : allTools()) out.push_back(buildStatus(key, baseURL, *tool));
  return out;
}

Result<AppConfigStatus> Engine::CheckOne(const std::string& id, const std::string& key,
                                         const std::string& baseURL) const {
  const Tool* tool = findTool(id);
  if (tool == nullptr) return fail("未知应用 ID: " + id);
  return buildStatus(key, baseURL, *tool);
}

}  // namespace qv
