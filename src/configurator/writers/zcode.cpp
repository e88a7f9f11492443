// ZCode: a complete new provider rules file in which the relay is the one
// provider. The old file is not read; it survives only in its ".bak" copy.
#include "configurator/safe_files.h"
#include "configurator/writers/writers.h"

namespace qv {

Status configureZCode(const WriterInput& in) {
  Json modelIds = Json::array();
  Json modelRules = Json::array();
  for (const auto& id : in.models) {
    modelIds.push_back(id);
    modelRules.push_back(Json{
        {"modelId", id},
        {"providerId", "qorvane"},
        {"config", {{"enabled", true}, {"properties", {{"inputFormat", {{"supportsImage", true}}}}}}},
    });
  }
  Json providerRule = {
      {"providerId", "qorvane"},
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
  };
  Json doc = {
      {"schemaVersion", 1},
      {"config",
       {
           {"providerOrder", Json::array({"qorvane"})},
           {"providerConfigRules", {{"providerRules", Json::array({providerRule})}}},
           {"modelConfigRules",
            {{"providerModelRules", std::move(modelRules)}, {"manualProviderModelRules", Json::array()}}},
       }},
  };
  return writeJSONObject(in.path, doc);
}

}  // namespace qv
