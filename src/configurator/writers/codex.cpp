// Codex: the relay becomes the default model provider. Three files in the
// folder of "config.toml": the model catalogue, the TOML configuration that
// points at it, and "auth.json" with the key.
#include <filesystem>
#include <string_view>

#include "configurator/safe_files.h"
#include "configurator/formats/toml_writer.h"
#include "configurator/writers/writers.h"
#include "support/utf8_path.h"
#include "process/codex_cli.h"
#include "support/strings.h"

namespace qv {

namespace {

namespace fs = std::filesystem;

constexpr const char* kBaseInstructions =
    "You are Codex, a coding agent. You and the user share the same workspace and collaborate to achieve the "
    "user's goals.";

// "ultra" only for a Codex that reads it (0.177 and later).
Json reasoningLevels(bool withUltra) {
  const std::pair<const char*, const char*> levels[] = {
      {"low", "轻度思考，最快"},
      {"medium", "中等思考"},
      {"high", "深入思考"},
      {"xhigh", "极高，适合复杂任务"},
      {"ultra", "最强推理，也最慢"},
  };
  Json list = Json::array();
  for (const auto& [effort, description] : levels) {
    if (!withUltra && std::string_view(effort) == "ultra") continue;
    list.push_back({{"description", description}, {"effort", effort}});
  }
  return list;
}

Json catalogueEntry(const std::string& model, int priority, bool withUltra) {
  return {
      {"additional_speed_tiers", Json::array()},
      {"availability_nux", nullptr},
      {"base_instructions", kBaseInstructions},
      {"context_window", 1000000},
      {"default_reasoning_level", "medium"},
      {"default_reasoning_summary", "none"},
      {"description", model},
      {"display_name", model},
      {"effective_context_window_percent", 95},
      {"experimental_supported_tools", Json::array()},
      {"input_modalities", Json::array({"text", "image"})},
      {"max_context_window", 1000000},
      {"priority", priority},
      {"service_tiers", Json::array()},
      {"shell_type", "shell_command"},
      {"slug", model},
      {"support_verbosity", false},
      {"supported_in_api", true},
      {"supported_reasoning_levels", reasoningLevels(withUltra)},
      {"supports_image_detail_original", false},
      {"supports_parallel_tool_calls", true},
      {"supports_reasoning_summaries", true},
      {"supports_search_tool", false},
      {"truncation_policy", {{"limit", 10000}, {"mode", "bytes"}}},
      {"upgrade", nullptr},
      {"visibility", "list"},
  };
}

Json modelCatalogue(const std::vector<std::string>& models, bool withUltra) {
  Json entries = Json::array();
  for (std::size_t i = 0; i < models.size(); ++i)
    entries.push_back(catalogueEntry(models[i], static_cast<int>(i), withUltra));
  return {{"models", std::move(entries)}};
}

// The user's configuration, or an empty one when there is none or it does
// not parse (then its bytes are kept beside it first).
toml::table readConfig(const fs::path& path) {
  auto bytes = readFileBytes(path);
  // A blank file counts as no configuration, so no broken copy is kept for it.
  if (!bytes || trimSpace(*bytes).empty()) return {};
  auto parsed = parseTOML(*bytes);
  if (parsed) return std::move(*parsed);
  keepBrokenCopy(path, *bytes);
  return {};
}

}  // namespace

Status configureCodex(const WriterInput& in) {
  const fs::path configPath = in.path;
  const fs::path folder = configPath.parent_path();
  toml::table config = readConfig(configPath);

  const fs::path cataloguePath = folder / "qorvane-model-catalog.json";
  if (auto wrote = writeJSONObject(cataloguePath, modelCatalogue(in.models, codexAcceptsUltra(in.platform))); !wrote)
    return wrote;

  config.insert_or_assign("model_catalog_json", pathToUTF8(cataloguePath));
  config.insert_or_assign("model_provider", "qorvane");
  std::string model = trimSpace(in.modelName);
  if (model.empty()) model = pickModelByKeyword(in.models, {"gpt", "codex", "deepseek", "claude"});
  if (!model.empty()) config.insert_or_assign("model", model);

  toml::table providers;
  if (const auto* own = config["model_providers"].as_table()) providers = *own;
  providers.insert_or_assign("qorvane", toml::table{
                                            {"name", "QorvaneAPI"},
                                            {"base_url", in.url},
                                            {"wire_api", "responses"},
                                            {"requires_openai_auth", true},
                                        });
  config.insert_or_assign("model_providers", std::move(providers));

  if (auto wrote = atomicWriteBytes(configPath, writeTOML(config), true); !wrote) return wrote;
  return writeJSONObject(folder / "auth.json", Json{{"OPENAI_API_KEY", in.apiKey}});
}

}  // namespace qv
