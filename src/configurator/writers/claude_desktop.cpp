// Claude Desktop: switched into its gateway inference mode and pointed at
// the program's own loopback gateway, which holds the relay's address, the
// key and the model map. Claude Desktop offers four fixed Claude model
// names; the gateway turns each into one of the key's models.
#include <array>
#include <filesystem>
#include <map>
#include <string>

#include "configurator/catalogue.h"
#include "configurator/file_glob.h"
#include "configurator/safe_files.h"
#include "configurator/writers/writers.h"
#include "gateway/gateway_address.h"
#include "support/utf8_path.h"

namespace qv {

namespace {

namespace fs = std::filesystem;

constexpr const char* kConfigID = "00000000-0000-4000-8000-0000000000cc";
constexpr const char* kConfigName = "QorvaneAPI";
constexpr const char* kGatewayURL = "http://127.0.0.1:47232";
// In the order offered to Claude Desktop, which is also the order of the
// slots of pickClaudeFourSlots.
constexpr std::array<const char*, 4> kOfferedModels = {"claude-opus-4-5", "claude-fable-5", "claude-sonnet-4-5",
                                                       "claude-haiku-4-5"};

// The packaged Store edition keeps its own copy of the main configuration.
void switchStoreEditionCopies(const WriterInput& in) {
  auto local = in.platform.getEnv("LOCALAPPDATA");
  if (!local) return;
  for (const auto& package : globEntries(pathFromUTF8(*local) / "Packages", "Claude_*")) {
    const fs::path copy = package / "LocalCache" / "Roaming" / "Claude" / "claude_desktop_config.json";
    std::error_code ec;
    if (!fs::exists(copy, ec)) continue;
    Json doc = readJSONObjectSafe(copy);
    doc["deploymentMode"] = "3p";
    (void)writeJSONObject(copy, doc);  // the other copies are the app's own leftovers; the main file decides
  }
}

// The library index lists the configuration once, under its id, and
// selects it.
Json libraryIndex(Json meta) {
  Json entries = Json::array();
  if (auto it = meta.find("entries"); it != meta.end() && it->is_array()) {
    for (auto& item : *it) {
      if (item.is_object()) entries.push_back(std::move(item));
    }
  }
  bool found = false;
  for (auto& entry : entries) {
    auto id = entry.find("id");
    if (id != entry.end() && id->is_string() && *id == kConfigID) {
      entry["name"] = kConfigName;
      found = true;
      break;
    }
  }
  if (!found) entries.push_back(Json{{"id", kConfigID}, {"name", kConfigName}});
  meta["entries"] = std::move(entries);
  meta["appliedId"] = kConfigID;
  if (!meta.contains("isManaged")) meta["isManaged"] = false;
  return meta;
}

Json configurationEntry(const std::string& apiKey, const std::array<std::string, 4>& slots) {
  Json models = Json::array();
  for (std::size_t i = 0; i < kOfferedModels.size(); ++i) {
    models.push_back(Json{{"labelOverride", slots[i]}, {"name", kOfferedModels[i]}});
  }
  return Json{
      {"chatTabEnabled", true},
      {"coworkEgressAllowedHosts", Json::array({"*"})},
      {"disableDeploymentModeChooser", true},
      {"inference",
       {{"baseUrl", kGatewayURL},
        {"credential", {{"apiKey", apiKey}, {"authScheme", "bearer"}, {"kind", "static"}}},
        {"provider", "gateway"}}},
      {"inferenceCredentialKind", "static"},
      {"inferenceGatewayApiKey", apiKey},
      {"inferenceGatewayAuthScheme", "bearer"},
      {"inferenceGatewayBaseUrl", kGatewayURL},
      {"inferenceModels", std::move(models)},
      {"inferenceProvider", "gateway"},
      {"isClaudeCodeForDesktopEnabled", true},
      {"modelDiscoveryEnabled", false},
  };
}

}  // namespace

Status configureClaudeDesktop(const WriterInput& in) {
  const fs::path configPath = in.path;
  Json main = readJSONObjectSafe(configPath);
  main.erase("qorvaneApi");
  main["deploymentMode"] = "3p";
  if (auto written = writeJSONObject(configPath, main); !written) return written;

  switchStoreEditionCopies(in);

  // Current releases read only the library under LOCALAPPDATA; an older
  // library beside the main configuration is kept in step where one exists.
  const auto libraries = claudeDesktopLibraries(in.platform, configPath);
  for (const auto& library : libraries) {
    const fs::path metaPath = library / "_meta.json";
    if (auto written = writeJSONObject(metaPath, libraryIndex(readJSONObjectSafe(metaPath))); !written)
      return written;
  }

  const auto slots = pickClaudeFourSlots(in.models);
  std::map<std::string, std::string> modelMap;
  for (std::size_t i = 0; i < kOfferedModels.size(); ++i) modelMap[kOfferedModels[i]] = slots[i];
  if (auto saved = SaveAndReloadConfig(in.platform, in.url, in.apiKey, modelMap); !saved) return saved;

  for (const auto& library : libraries) {
    if (auto written = writeJSONObject(library / (std::string(kConfigID) + ".json"), configurationEntry(in.apiKey, slots));
        !written)
      return written;
  }
  return {};
}

}  // namespace qv
