// Qoder (the ".qoder-cn" edition): the relay as one bring-your-own-key
// provider with every model of the key; the older single-provider keys go.
#include "configurator/safe_files.h"
#include "configurator/writers/writers.h"

namespace qv {

Status configureQoder(const WriterInput& in) {
  Json doc = readJSONObjectSafe(in.path);
  // Top-level names that contain a dot, not a nested "byok" object.
  for (const char* old : {"byok.provider", "byok.baseUrl", "byok.apiKey"}) doc.erase(old);

  Json providers = Json::object();
  if (auto it = doc.find("providers"); it != doc.end() && it->is_object()) providers = std::move(*it);

  Json models = Json::array();
  for (const auto& id : in.models) {
    models.push_back(Json{
        {"model", id},
        {"displayName", id},
        {"contextWindow", 1000000},
        {"maxOutputTokens", 32768},
        {"capabilities",
         {
             {"vision", true},
             {"thinking",
              {
                  {"modes", Json::array({"enabled"})},
                  {"supportsEffort", true},
                  {"supportedEffortLevels", Json::array({"low", "medium", "high", "xhigh", "max"})},
              }},
         }},
    });
  }
  providers["qoder-custom-qorvane"] = Json{
      {"type", "openai-compatible"},
      {"protocol", "openai"},
      {"authType", "bearer"},
      {"baseUrl", in.url},
      {"apiKey", in.apiKey},
      {"model", in.models.empty() ? std::string() : in.models.front()},
      {"models", std::move(models)},
  };
  doc["providers"] = std::move(providers);
  return writeJSONObject(in.path, doc);
}

}  // namespace qv
