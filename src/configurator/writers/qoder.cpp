// Qoder: the relay as one bring-your-own-key provider with every model of
// the key; the older single-provider keys go. The China edition reads
// ~/.qoder-cn/settings.json, the international one ~/.qoder/settings.json;
// the second is written as well when its folder exists.
#include "configurator/catalogue.h"
#include "configurator/safe_files.h"
#include "configurator/writers/writers.h"

namespace qv {

namespace {

Status writeSettings(const std::filesystem::path& path, const WriterInput& in) {
  Json doc = readJSONObjectSafe(path);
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
             // Without it the model may be offered no tools at all.
             {"tools", true},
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
  return writeJSONObject(path, doc);
}

}  // namespace

Status configureQoder(const WriterInput& in) {
  if (auto wrote = writeSettings(in.path, in); !wrote) return wrote;
  auto international = qoderInternationalSettings(in.platform);
  if (!international || *international == in.path) return {};
  return writeSettings(*international, in);
}

}  // namespace qv
