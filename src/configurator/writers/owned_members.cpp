#include "configurator/writers/owned_members.h"

#include <algorithm>

#include "configurator/catalogue.h"
#include "configurator/file_glob.h"
#include "support/utf8_path.h"

namespace qv {

namespace {

namespace fs = std::filesystem;

using Locate = std::function<std::vector<fs::path>(const Platform&, const fs::path&)>;

Locate theConfigFile() {
  return [](const Platform&, const fs::path& config) { return std::vector<fs::path>{config}; };
}

Locate besideConfig(const char* name) {
  return [name](const Platform&, const fs::path& config) { return std::vector<fs::path>{config.parent_path() / name}; };
}

// In the library Claude Desktop reads and, where it exists, the older one.
Locate inClaudeLibraries(const char* name) {
  return [name](const Platform& platform, const fs::path& config) {
    std::vector<fs::path> files;
    for (const auto& library : claudeDesktopLibraries(platform, config)) files.push_back(library / name);
    return files;
  };
}

// The Store edition's copies of Claude Desktop's main configuration; the
// writer switches only those that exist.
std::vector<fs::path> claudeStoreCopies(const Platform& platform, const fs::path&) {
  std::vector<fs::path> found;
  auto local = envValue(platform, "LOCALAPPDATA");
  if (!local) return found;
  for (const auto& package : globEntries(pathFromUTF8(*local) / "Packages", "Claude_*")) {
    fs::path copy = package / "LocalCache" / "Roaming" / "Claude" / "claude_desktop_config.json";
    std::error_code ec;
    if (fs::exists(copy, ec)) found.push_back(std::move(copy));
  }
  return found;
}

// DeepSeek Harness keeps its credentials in its data folder, also when the
// patch file was moved.
std::vector<fs::path> dshCredentials(const Platform& platform, const fs::path&) {
  return {deepSeekHarnessHome(platform) / ".credentials.yaml"};
}

std::vector<std::string> claudeCodeEnv() {
  std::vector<std::string> members;
  for (const char* name :
       {"ANTHROPIC_BASE_URL", "ANTHROPIC_AUTH_TOKEN", "ANTHROPIC_API_KEY", "ANTHROPIC_MODEL",
        "ANTHROPIC_DEFAULT_SONNET_MODEL", "ANTHROPIC_DEFAULT_SONNET_MODEL_NAME", "ANTHROPIC_DEFAULT_OPUS_MODEL",
        "ANTHROPIC_DEFAULT_OPUS_MODEL_NAME", "ANTHROPIC_DEFAULT_HAIKU_MODEL", "ANTHROPIC_DEFAULT_HAIKU_MODEL_NAME",
        "ANTHROPIC_DEFAULT_FABLE_MODEL", "ANTHROPIC_DEFAULT_FABLE_MODEL_NAME", "CLAUDE_CODE_SUBAGENT_MODEL"})
    members.push_back(std::string("env/") + name);
  return members;
}

std::vector<std::string> qoderMembers() {
  return {"byok.provider", "byok.baseUrl", "byok.apiKey", "providers/qoder-custom-qorvane"};
}

// The international edition's settings, when its folder exists.
std::vector<fs::path> qoderInternational(const Platform& platform, const fs::path&) {
  std::vector<fs::path> found;
  if (auto settings = qoderInternationalSettings(platform)) found.push_back(std::move(*settings));
  return found;
}

OwnedFile buddyModels() {
  return {"models.json", OwnedFormat::Json, theConfigFile(), false, true,
          {"providers", "models/[vendor=qorvane|melvo]", "availableModels"}};
}

const std::vector<OwnedMembers>& rows() {
  static const std::vector<OwnedMembers> table = {
      {"claude_cli", {{"settings.json", OwnedFormat::Json, theConfigFile(), false, true, claudeCodeEnv()}}},
      {"codex",
       {
           {"config.toml", OwnedFormat::Toml, theConfigFile(), false, false,
            {"model_catalog_json", "model_provider", "model", "model_providers/qorvane"}},
           {"qorvane-model-catalog.json", OwnedFormat::Json, besideConfig("qorvane-model-catalog.json"), true, false,
            {"models"}},
           {"auth.json", OwnedFormat::Json, besideConfig("auth.json"), true, true, {"OPENAI_API_KEY"}},
       }},
      {"opencode",
       {{"opencode.json", OwnedFormat::Json, theConfigFile(), false, true, {"$schema", "provider/qorvane", "model"}}}},
      {"codebuddy", {buddyModels()}},
      {"workbuddy", {buddyModels()}},
      {"zcode",
       {{"provider_config.json", OwnedFormat::Json, theConfigFile(), false, true,
         {"schemaVersion", "config/providerOrder/[=qorvane]",
          "config/providerConfigRules/providerRules/[providerId=qorvane]",
          "config/modelConfigRules/providerModelRules/[providerId=qorvane]",
          "config/modelConfigRules/manualProviderModelRules", "config/defaultModelSelection",
          "defaultModelSelection"}}}},
      {"qoder",
       {{"settings.json", OwnedFormat::Json, theConfigFile(), false, true, qoderMembers()},
        {"international settings.json", OwnedFormat::Json, qoderInternational, false, true, qoderMembers()}}},
      {"claude_desktop",
       {
           {"claude_desktop_config.json", OwnedFormat::Json, theConfigFile(), false, false,
            {"deploymentMode", "qorvaneApi"}},
           {"store-copy", OwnedFormat::Json, claudeStoreCopies, false, false, {"deploymentMode"}},
           {"_meta.json", OwnedFormat::Json, inClaudeLibraries("_meta.json"), false, false,
            {"entries/[id=00000000-0000-4000-8000-0000000000cc]", "appliedId", "isManaged"}},
           {"entry", OwnedFormat::Json, inClaudeLibraries("00000000-0000-4000-8000-0000000000cc.json"), true, true,
            {"chatTabEnabled", "coworkEgressAllowedHosts", "disableDeploymentModeChooser", "inference",
             "inferenceCredentialKind", "inferenceGatewayApiKey", "inferenceGatewayAuthScheme",
             "inferenceGatewayBaseUrl", "inferenceModels", "inferenceProvider", "isClaudeCodeForDesktopEnabled",
             "modelDiscoveryEnabled"}},
       },
       true},
      {"cherry_studio",
       {{"cherrystudio.sqlite", OwnedFormat::CherryDatabase, theConfigFile(), false, true,
         {"user_provider[provider_id=qorvane-api]", "user_model[provider_id=qorvane-api]"}}}},
      {"deepseek_harness",
       {
           {".credentials.yaml", OwnedFormat::Yaml, dshCredentials, false, true, {"version", "refs/QVAPI_API_KEY"}},
           {"cordis.patch.yml", OwnedFormat::Yaml, theConfigFile(), false, false,
            {"[id=llm-pi-ai]/id", "[id=llm-pi-ai]/name", "[id=llm-pi-ai]/config/providers/qvapi",
             "[id=agent-default-model]/id", "[id=agent-default-model]/name",
             "[id=agent-default-model]/config/provider", "[id=agent-default-model]/config/model"}},
       }},
  };
  return table;
}

}  // namespace

const std::vector<OwnedMembers>& ownedMembersTable() { return rows(); }

const OwnedMembers* findOwnedMembers(const std::string& appID) {
  for (const auto& row : rows()) {
    if (appID == row.appID) return &row;
  }
  return nullptr;
}

const OwnedFile* findOwnedFile(const OwnedMembers& row, const std::string& role) {
  for (const auto& spec : row.files) {
    if (role == spec.role) return &spec;
  }
  return nullptr;
}

std::vector<LocatedFile> locateOwnedFiles(const OwnedMembers& row, const Platform& platform,
                                          const fs::path& configPath) {
  std::vector<LocatedFile> out;
  for (const auto& spec : row.files) {
    for (auto& path : spec.locate(platform, configPath)) {
      // The configuration path may itself be a Store-edition copy.
      bool seen = std::any_of(out.begin(), out.end(), [&](const LocatedFile& f) { return f.path == path; });
      if (!seen) out.push_back({std::move(path), &spec});
    }
  }
  return out;
}

}  // namespace qv
