// ZCode: the relay as one provider of its versioned provider rules file,
// beside the user's other providers. The writer owns the provider rule and
// the model rules of "qorvane" and its place in the provider order; the
// user's default model stays unless there is none or it names a provider
// the file no longer has.
#include <algorithm>

#include "configurator/safe_files.h"
#include "configurator/writers/writers.h"

namespace qv {

namespace {

constexpr const char* kZCodeProvider = "qorvane";

Json& memberOfKind(Json& parent, const char* key, bool list) {
  Json& member = parent[key];
  if (list ? !member.is_array() : !member.is_object()) member = list ? Json::array() : Json::object();
  return member;
}

bool isOurRule(const Json& rule) {
  if (!rule.is_object()) return false;
  auto id = rule.find("providerId");
  return id != rule.end() && id->is_string() && *id == kZCodeProvider;
}

// Puts `replacement` where the list's first rule of ours stood (at the end
// when there was none) and drops every other rule of ours.
void replaceOurs(Json& list, std::vector<Json> replacement) {
  Json out = Json::array();
  bool placed = false;
  for (auto& rule : list) {
    if (!isOurRule(rule)) {
      out.push_back(std::move(rule));
      continue;
    }
    if (placed) continue;
    for (auto& r : replacement) out.push_back(std::move(r));
    placed = true;
  }
  if (!placed) {
    for (auto& r : replacement) out.push_back(std::move(r));
  }
  list = std::move(out);
}

// Whether the file still has the provider: a rule or a place in the order.
// `config` already holds the lists in their kinds.
bool knownProvider(Json& config, const std::string& id) {
  for (const auto& rule : config["providerConfigRules"]["providerRules"]) {
    if (!rule.is_object()) continue;
    auto pid = rule.find("providerId");
    if (pid != rule.end() && pid->is_string() && *pid == id) return true;
  }
  const Json& order = config["providerOrder"];
  return std::any_of(order.begin(), order.end(), [&](const Json& e) { return e.is_string() && e == id; });
}

// The user's default model selection: under "config", or at the top level
// of the file; where neither has one it goes under "config".
Json& defaultSelection(Json& doc, Json& config) {
  if (!config.contains("defaultModelSelection") && doc.contains("defaultModelSelection"))
    return doc["defaultModelSelection"];
  return config["defaultModelSelection"];
}

}  // namespace

Status configureZCode(const WriterInput& in) {
  Json doc = readJSONObjectSafe(in.path);
  if (!doc.contains("schemaVersion")) doc["schemaVersion"] = 1;
  Json& config = memberOfKind(doc, "config", false);

  Json modelIds = Json::array();
  std::vector<Json> modelRules;
  for (const auto& id : in.models) {
    modelIds.push_back(id);
    modelRules.push_back(Json{
        {"modelId", id},
        {"providerId", kZCodeProvider},
        {"config", {{"enabled", true}, {"properties", {{"inputFormat", {{"supportsImage", true}}}}}}},
    });
  }
  std::vector<Json> providerRule;
  providerRule.push_back(Json{
      {"providerId", kZCodeProvider},
      {"providerName", "QorvaneAPI"},
      {"enabled", true},
      {"config",
       {
           {"group", "standard-personal"},
           {"access", {{"type", "api-key"}, {"apiKey", in.apiKey}}},
           {"api", {{"type", "openai-chat-completions"}, {"baseUrl", in.url}}},
           {"personalModelIds", modelIds},
           {"modelOrder", modelIds},
       }},
  });

  Json& order = memberOfKind(config, "providerOrder", true);
  if (std::none_of(order.begin(), order.end(), [](const Json& e) { return e.is_string() && e == kZCodeProvider; }))
    order.insert(order.begin(), kZCodeProvider);
  replaceOurs(memberOfKind(memberOfKind(config, "providerConfigRules", false), "providerRules", true),
              std::move(providerRule));
  Json& modelConfig = memberOfKind(config, "modelConfigRules", false);
  replaceOurs(memberOfKind(modelConfig, "providerModelRules", true), std::move(modelRules));
  memberOfKind(modelConfig, "manualProviderModelRules", true);

  Json& selection = defaultSelection(doc, config);
  std::string chosenProvider;
  if (selection.is_object()) {
    if (auto pid = selection.find("providerId"); pid != selection.end() && pid->is_string()) chosenProvider = *pid;
  }
  if ((chosenProvider.empty() || !knownProvider(config, chosenProvider)) && !in.models.empty())
    selection = Json{{"providerId", kZCodeProvider}, {"modelId", in.models.front()}};
  return writeJSONObject(in.path, doc);
}

}  // namespace qv
