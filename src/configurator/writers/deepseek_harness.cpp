// DeepSeek Harness: the key goes into the credentials file in the home
// folder under a reference name; the profile patch file registers the relay
// as provider "qvapi" of the "llm-pi-ai" component and makes it the default
// agent model.
#include <filesystem>

#include "configurator/catalogue.h"
#include "configurator/safe_files.h"
#include "configurator/writers/writers.h"
#include "configurator/formats/yaml_tree.h"
#include "support/strings.h"

namespace qv {

namespace {

namespace fs = std::filesystem;

constexpr const char* kKeyRef = "QVAPI_API_KEY";
constexpr const char* kProviderID = "qvapi";

YamlNode textPair() { return YamlNode::sequence({YamlNode::text("text"), YamlNode::text("image")}); }

YamlNode modelObject(const std::string& id) {
  YamlNode efforts = YamlNode::mapping();
  efforts["off"] = YamlNode::null();
  for (const char* level : {"low", "medium", "high"}) efforts[level] = YamlNode::text(level);

  YamlNode model = YamlNode::mapping();
  model["id"] = YamlNode::text(id);
  model["name"] = YamlNode::text(id);
  model["contextWindow"] = YamlNode::integer(1000000);
  model["maxTokens"] = YamlNode::integer(32768);
  model["input"] = textPair();
  model["reasoningEfforts"] = std::move(efforts);
  return model;
}

YamlNode providerObject(const WriterInput& in) {
  YamlNode models = YamlNode::sequence();
  for (const auto& id : in.models) models.items.push_back(modelObject(id));

  YamlNode provider = YamlNode::mapping();
  provider["displayName"] = YamlNode::text("QorvaneAPI");
  provider["api"] = YamlNode::text("openai-completions");
  provider["baseURL"] = YamlNode::text(in.url);
  provider["apiKeyEnv"] = YamlNode::text(kKeyRef);
  provider["defaultInput"] = textPair();
  provider["models"] = std::move(models);
  return provider;
}

// The member `key` of a mapping, replaced by an empty mapping when it is
// missing or something else.
YamlNode& mappingMember(YamlNode& parent, const std::string& key) {
  YamlNode& member = parent[key];
  if (!member.isMapping()) member = YamlNode::mapping();
  return member;
}

void setDefaultModel(YamlNode& config, const std::string& model) {
  config["provider"] = YamlNode::text(kProviderID);
  config["model"] = YamlNode::text(model);
}

Status writeCredentials(const fs::path& path, const std::string& key) {
  YamlNode creds = YamlNode::mapping();
  if (auto bytes = readFileBytes(path); bytes && !trimSpace(*bytes).empty()) {
    // A damaged credentials file is rebuilt without a broken copy: its bytes
    // survive in the ".bak" that the write below makes.
    if (auto parsed = parseYAML(*bytes); parsed && parsed->isMapping()) creds = std::move(*parsed);
  }
  if (!creds.has("version")) creds["version"] = YamlNode::integer(1);
  mappingMember(creds, "refs")[kKeyRef] = YamlNode::text(key);
  return atomicWriteBytes(path, writeYAML(creds), true);
}

bool isEntryList(const YamlNode& doc) {
  if (!doc.isSequence()) return false;
  for (const auto& entry : doc.items) {
    if (!entry.isMapping() && entry.kind != YamlNode::Kind::Null) return false;
  }
  return true;
}

// The patch file's component list; a file that is not a list of mappings is
// kept beside it as a broken copy and the list starts empty.
YamlNode readPatch(const fs::path& path) {
  auto bytes = readFileBytes(path);
  if (!bytes || trimSpace(*bytes).empty()) return YamlNode::sequence();
  auto parsed = parseYAML(*bytes);
  if (parsed && parsed->kind == YamlNode::Kind::Null) return YamlNode::sequence();
  if (parsed && isEntryList(*parsed)) return std::move(*parsed);
  keepBrokenCopy(path, *bytes);
  return YamlNode::sequence();
}

YamlNode newEntry(const char* id, const char* name, YamlNode config) {
  YamlNode entry = YamlNode::mapping();
  entry["id"] = YamlNode::text(id);
  entry["name"] = YamlNode::text(name);
  entry["config"] = std::move(config);
  return entry;
}

}  // namespace

Status configureDeepSeekHarness(const WriterInput& in) {
  // The credentials always live in the tool's data folder (DSH_HOME, else
  // ~/.dsh), also when the patch file was moved to a custom path.
  if (auto wrote = writeCredentials(deepSeekHarnessHome(in.platform) / ".credentials.yaml", in.apiKey); !wrote)
    return wrote;

  const fs::path patchPath = in.path;
  YamlNode patch = readPatch(patchPath);
  const YamlNode provider = providerObject(in);
  const std::string firstModel = in.models.empty() ? std::string() : in.models.front();

  bool sawProviders = false;
  bool sawDefaultModel = false;
  for (auto& entry : patch.items) {
    if (!entry.isMapping()) continue;
    const YamlNode* id = entry.members.contains("id") ? &entry.members.at("id") : nullptr;
    if (id && id->isText("llm-pi-ai")) {
      mappingMember(mappingMember(entry, "config"), "providers")[kProviderID] = provider;
      sawProviders = true;
    } else if (id && id->isText("agent-default-model")) {
      setDefaultModel(mappingMember(entry, "config"), firstModel);
      sawDefaultModel = true;
    }
  }
  if (!sawProviders) {
    YamlNode config = YamlNode::mapping();
    config["providers"] = YamlNode::mapping();
    config["providers"][kProviderID] = provider;
    patch.items.push_back(newEntry("llm-pi-ai", "@deepseek-ai/dsh-llm-pi-ai", std::move(config)));
  }
  if (!sawDefaultModel) {
    YamlNode config = YamlNode::mapping();
    setDefaultModel(config, firstModel);
    patch.items.push_back(newEntry("agent-default-model", "@deepseek-ai/dsh-agent-default-model", std::move(config)));
  }
  return atomicWriteBytes(patchPath, writeYAML(patch), true);
}

}  // namespace qv
