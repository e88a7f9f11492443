// OpenCode: the relay as one custom provider of OpenCode's generic
// OpenAI-compatible package, with the key's models.
#include "configurator/safe_files.h"
#include "configurator/writers/writers.h"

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

  Json models = Json::object();
  for (const auto& id : in.models) models[id] = Json{{"name", id}};
  providers["qorvane"] = Json{
      {"npm", "@ai-sdk/openai-compatible"},
      {"name", "QorvaneAPI"},
      {"options", {{"baseURL", in.url}, {"apiKey", in.apiKey}}},
      {"models", std::move(models)},
  };
  doc["provider"] = std::move(providers);
  return writeJSONObject(in.path, doc);
}

}  // namespace qv
