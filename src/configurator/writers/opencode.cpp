// OpenCode: the relay as one custom provider of OpenCode's generic
// OpenAI-compatible package, with the key's models, and one of them as the
// default model. Without the default, OpenCode 1.19.5's terminal UI starts
// on the vendor's own free model and never reaches the relay, and an earlier
// "model" of the user's wins even for `opencode run`.
#include "configurator/safe_files.h"
#include "configurator/writers/writers.h"
#include "support/strings.h"

namespace qv {

namespace {
// Where OpenCode publishes the JSON schema of its configuration file; given
// only to a file that names no schema of its own.
constexpr const char* kOpenCodeSchema = "https://opencode.ai/config.json";
}  // namespace

Status configureOpenCode(const WriterInput& in) {
  Json doc = readJSONObjectSafe(in.path);
  if (!doc.contains("$schema")) doc["$schema"] = kOpenCodeSchema;

  Json providers = Json::object();
  if (auto it = doc.find("provider"); it != doc.end() && it->is_object()) providers = std::move(*it);

  // The model chosen on the card, else the same choice as Codex's.
  std::string chosen = trimSpace(in.modelName);
  if (chosen.empty()) chosen = pickModelByKeyword(in.models, {"gpt", "codex", "deepseek", "claude"});

  Json models = Json::object();
  for (const auto& id : in.models) models[id] = Json{{"name", id}};
  // The default must name a model of the provider, or OpenCode refuses it.
  if (!chosen.empty() && !models.contains(chosen)) models[chosen] = Json{{"name", chosen}};
  providers["qorvane"] = Json{
      {"npm", "@ai-sdk/openai-compatible"},
      {"name", "QorvaneAPI"},
      {"options", {{"baseURL", in.url}, {"apiKey", in.apiKey}}},
      {"models", std::move(models)},
  };
  doc["provider"] = std::move(providers);
  if (!chosen.empty()) doc["model"] = "qorvane/" + chosen;
  return writeJSONObject(in.path, doc);
}

}  // namespace qv
