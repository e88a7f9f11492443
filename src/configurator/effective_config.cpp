#include "configurator/effective_config.h"

#include <iterator>

#include "configurator/formats/sqlite.h"
#include "configurator/formats/toml_writer.h"
#include "configurator/formats/yaml_tree.h"
#include "files/file_io.h"
#include "support/utf8_path.h"
#include "support/strings.h"
#include "tools/tools.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// Messages carry just the file name, not the full path.
std::string shownName(const fs::path& path) { return pathToUTF8(path.filename()); }

// Valid JSON whose top level is not an object is refused too, so callers may call find on the
// document straight away.
Result<Json> readJSONFile(const fs::path& path) {
  auto bytes = readFileBytes(path);
  if (!bytes) return fail("读不到 " + shownName(path) + ": " + bytes.error());
  auto doc = parseJSON(*bytes);
  if (!doc || !doc->is_object()) return fail(shownName(path) + " 不是有效的 JSON，点「重新配置」会重写它");
  return *doc;
}

// A text member of an object; "" when absent or not a text.
std::string textAt(const Json& object, const std::string& key) {
  if (!object.is_object()) return "";
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

// A missing or mistyped member yields one shared empty object, so lookups can be chained without
// checks between them. Otherwise the reference points into `object`, which must outlive it.
const Json& objectAt(const Json& object, const std::string& key) {
  static const Json empty = Json::object();
  if (!object.is_object()) return empty;
  auto it = object.find(key);
  return it != object.end() && it->is_object() ? *it : empty;
}

// `what` follows the Chinese words directly, so a caller whose text starts with Latin letters may
// pass its own leading space.
std::unexpected<std::string> missingEntry(const fs::path& path, const std::string& what) {
  return fail(shownName(path) + " 里没有找到" + what + "，点「重新配置」即可写入");
}

}  // namespace

Result<EffectiveConfig> readClaudeCodeConfig(const Engine&, const fs::path& path) {
  auto doc = readJSONFile(path);
  if (!doc) return fail(doc.error());
  const Json& env = objectAt(*doc, "env");
  EffectiveConfig c{kProtocolMessages, textAt(env, "ANTHROPIC_BASE_URL"), textAt(env, "ANTHROPIC_AUTH_TOKEN"),
                    textAt(env, "ANTHROPIC_MODEL"), "bearer", path};
  if (c.key.empty()) c = {kProtocolMessages, c.baseURL, textAt(env, "ANTHROPIC_API_KEY"), c.model, "x-api-key", path};
  if (c.baseURL.empty() || c.key.empty()) return missingEntry(path, " env 段的站点地址和密钥");
  return c;
}

Result<EffectiveConfig> readClaudeDesktopConfig(const Engine& engine, const fs::path&) {
  const fs::path entry = claudeDesktopLibrary(engine.platform()) / "00000000-0000-4000-8000-0000000000cc.json";
  auto doc = readJSONFile(entry);
  if (!doc) return fail(doc.error());
  // Claude Desktop asks the gateway for one of its own model names; the
  // gateway maps it to a model of the key. The sonnet name is the one the
  // configure step writes for this tool.
  std::string model;
  if (auto it = doc->find("inferenceModels"); it != doc->end() && it->is_array()) {
    for (const auto& m : *it) {
      if (textAt(m, "name") == "claude-sonnet-4-5" || model.empty()) model = textAt(m, "name");
    }
  }
  EffectiveConfig c{kProtocolMessages, textAt(*doc, "inferenceGatewayBaseUrl"), textAt(*doc, "inferenceGatewayApiKey"),
                    model, "bearer", entry};
  if (c.baseURL.empty() || c.key.empty()) return missingEntry(entry, "网关地址和密钥");
  return c;
}

Result<EffectiveConfig> readCodexConfig(const Engine&, const fs::path& path) {
  auto bytes = readFileBytes(path);
  if (!bytes) return fail("读不到 config.toml: " + bytes.error());
  auto doc = parseTOML(*bytes);
  if (!doc) return fail("config.toml 不是有效的 TOML，点「重新配置」会重写它");
  const std::string providerID = doc->at_path("model_provider").value_or(std::string());
  const toml::table* provider = doc->at_path("model_providers")[providerID].as_table();
  if (providerID.empty() || provider == nullptr) return missingEntry(path, "所选供应商 " + providerID);
  EffectiveConfig c;
  c.baseURL = (*provider)["base_url"].value_or(std::string());
  const std::string wire = (*provider)["wire_api"].value_or(std::string("chat"));
  c.protocol = wire == "responses" ? kProtocolResponses : kProtocolChat;
  c.model = doc->at_path("model").value_or(std::string());
  c.configPath = path;
  auto auth = readJSONFile(path.parent_path() / "auth.json");
  if (!auth) return fail(auth.error());
  c.key = textAt(*auth, "OPENAI_API_KEY");
  if (c.baseURL.empty() || c.key.empty()) return missingEntry(path, "供应商地址或 auth.json 里的密钥");
  return c;
}

Result<EffectiveConfig> readOpenCodeConfig(const Engine&, const fs::path& path) {
  auto doc = readJSONFile(path);
  if (!doc) return fail(doc.error());
  const Json& provider = objectAt(objectAt(*doc, "provider"), "qorvane");
  const Json& options = objectAt(provider, "options");
  EffectiveConfig c{kProtocolChat, textAt(options, "baseURL"), textAt(options, "apiKey"), "", "bearer", path};
  // "model" names "<provider>/<model>"; without it OpenCode 1.19.5 took the
  // last of the provider's models (measured with two ids), so does the test.
  const std::string chosen = textAt(*doc, "model");
  if (chosen.starts_with("qorvane/")) c.model = chosen.substr(8);
  else if (const Json& models = objectAt(provider, "models"); !models.empty()) c.model = std::prev(models.end()).key();
  if (c.baseURL.empty() || c.key.empty()) return missingEntry(path, "QorvaneAPI 供应商");
  return c;
}

Result<EffectiveConfig> readBuddyModelsConfig(const Engine&, const fs::path& path) {
  auto doc = readJSONFile(path);
  if (!doc) return fail(doc.error());
  if (auto it = doc->find("models"); it != doc->end() && it->is_array()) {
    for (const auto& m : *it) {
      if (textAt(m, "vendor") != "qorvane") continue;
      // "url" is the full endpoint; the test adds "/chat/completions" itself.
      std::string url = textAt(m, "url");
      if (url.ends_with("/chat/completions")) url.resize(url.size() - std::string_view("/chat/completions").size());
      return EffectiveConfig{kProtocolChat, url, textAt(m, "apiKey"), textAt(m, "id"), "bearer", path};
    }
  }
  return missingEntry(path, "QorvaneAPI 模型");
}

Result<EffectiveConfig> readZCodeConfig(const Engine&, const fs::path& path) {
  auto doc = readJSONFile(path);
  if (!doc) return fail(doc.error());
  const Json& rules = objectAt(objectAt(*doc, "config"), "providerConfigRules");
  if (auto it = rules.find("providerRules"); it != rules.end() && it->is_array()) {
    for (const auto& rule : *it) {
      if (textAt(rule, "providerId") != "qorvane") continue;
      const Json& config = objectAt(rule, "config");
      const Json& api = objectAt(config, "api");
      EffectiveConfig c{kProtocolChat, textAt(api, "baseUrl"), textAt(objectAt(config, "access"), "apiKey"), "",
                        "bearer", path};
      if (auto order = config.find("modelOrder"); order != config.end() && order->is_array() && !order->empty() &&
                                                  order->front().is_string())
        c.model = order->front().get<std::string>();
      return c;
    }
  }
  return missingEntry(path, "QorvaneAPI 供应商");
}

Result<EffectiveConfig> readQoderConfig(const Engine&, const fs::path& path) {
  auto doc = readJSONFile(path);
  if (!doc) return fail(doc.error());
  const Json& p = objectAt(objectAt(*doc, "providers"), "qoder-custom-qorvane");
  if (p.empty()) return missingEntry(path, "QorvaneAPI 供应商");
  return EffectiveConfig{kProtocolChat, textAt(p, "baseUrl"), textAt(p, "apiKey"), textAt(p, "model"), "bearer", path};
}

Result<EffectiveConfig> readCherryStudioConfig(const Engine&, const fs::path& path) {
  auto db = SqliteDatabase::open(path, SqliteDatabase::Mode::ReadOnly);
  if (!db) return fail("打不开 Cherry Studio 数据库: " + db.error());
  db->setBusyTimeout(2000);
  auto row = db->prepare(
      "SELECT endpoint_configs, api_keys, (SELECT model_id FROM user_model WHERE provider_id = 'qorvane-api' "
      "ORDER BY order_key LIMIT 1) FROM user_provider WHERE provider_id = 'qorvane-api' LIMIT 1");
  if (!row) return fail("读取 Cherry Studio 数据库失败: " + row.error());
  auto ready = row->step();
  if (!ready) return fail("读取 Cherry Studio 数据库失败: " + ready.error());
  if (!*ready) return missingEntry(path, "QorvaneAPI 供应商");
  EffectiveConfig c{kProtocolChat, "", "", row->columnText(2).value_or(""), "bearer", path};
  if (auto endpoints = parseJSON(row->columnText(0).value_or("")))
    c.baseURL = textAt(objectAt(*endpoints, "openai-chat-completions"), "baseUrl");
  if (auto keys = parseJSON(row->columnText(1).value_or("")); keys && keys->is_array()) {
    for (const auto& k : *keys) {
      if (k.is_string()) c.key = k.get<std::string>();
      else if (!textAt(k, "key").empty()) c.key = textAt(k, "key");
      if (!c.key.empty()) break;
    }
  }
  if (c.baseURL.empty() || c.key.empty()) return missingEntry(path, "QorvaneAPI 的地址和密钥");
  return c;
}

Result<EffectiveConfig> readDeepSeekHarnessConfig(const Engine& engine, const fs::path& path) {
  auto bytes = readFileBytes(path);
  if (!bytes) return fail("读不到 cordis.patch.yml: " + bytes.error());
  auto doc = parseYAML(*bytes);
  if (!doc || !doc->isSequence()) return fail("cordis.patch.yml 不是有效的 YAML，点「重新配置」会重写它");
  EffectiveConfig c{kProtocolChat, "", "", "", "bearer", path};
  std::string keyRef;
  for (auto& entry : doc->items) {
    if (!entry.isMapping()) continue;
    YamlNode& config = entry["config"];
    if (entry["id"].isText("llm-pi-ai")) {
      YamlNode& provider = config["providers"]["qvapi"];
      c.baseURL = provider["baseURL"].scalar;
      keyRef = provider["apiKeyEnv"].scalar;
    } else if (entry["id"].isText("agent-default-model") && config["provider"].isText("qvapi")) {
      c.model = config["model"].scalar;
    }
  }
  if (c.baseURL.empty() || keyRef.empty()) return missingEntry(path, "qvapi 供应商");
  const fs::path credentials = deepSeekHarnessHome(engine.platform()) / ".credentials.yaml";
  if (auto creds = readFileBytes(credentials)) {
    if (auto tree = parseYAML(*creds); tree && tree->isMapping()) c.key = (*tree)["refs"][keyRef].scalar;
  }
  if (c.key.empty()) return missingEntry(credentials, " " + keyRef + " 密钥");
  return c;
}


Result<EffectiveConfig> readEffectiveConfig(const Engine& engine, const Tool& tool) {
  if (tool.readBack == nullptr) return fail("");
  Result<EffectiveConfig> c = tool.readBack(engine, engine.resolveAppPath(tool).first);
  if (c) {
    c->baseURL = trimSpace(c->baseURL);
    c->key = trimSpace(c->key);
    c->model = trimSpace(c->model);
  }
  return c;
}

Result<EffectiveConfig> readEffectiveConfig(const Engine& engine, const std::string& id) {
  const Tool* tool = findTool(id);
  if (tool == nullptr) return fail("未知应用 ID: " + id);
  return readEffectiveConfig(engine, *tool);
}

}  // namespace qv
