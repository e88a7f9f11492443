// Claude Code reads environment variables for itself from the "env" object
// of its settings file; this writer owns the relay's members there.
#include "configurator/safe_files.h"
#include "configurator/writers/writers.h"
#include "support/strings.h"

namespace qv {

Status configureClaudeCLI(const WriterInput& in) {
  Json doc = readJSONObjectSafe(in.path);
  Json env = Json::object();
  if (auto it = doc.find("env"); it != doc.end() && it->is_object()) env = std::move(*it);

  env.erase("ANTHROPIC_API_KEY");
  env["ANTHROPIC_BASE_URL"] = in.url;
  env["ANTHROPIC_AUTH_TOKEN"] = in.apiKey;

  std::array<std::string, 4> slots;  // opus, fable, sonnet, haiku
  if (auto name = trimSpace(in.modelName); !name.empty()) slots.fill(name);
  else slots = pickClaudeFourSlots(in.models);
  const auto& [opus, fable, sonnet, haiku] = slots;

  // Without a sonnet model the user's own model members are better than blanks.
  if (!sonnet.empty()) {
    env["ANTHROPIC_MODEL"] = sonnet;
    env["ANTHROPIC_DEFAULT_SONNET_MODEL"] = sonnet;
    env["ANTHROPIC_DEFAULT_SONNET_MODEL_NAME"] = sonnet;
    env["ANTHROPIC_DEFAULT_OPUS_MODEL"] = opus;
    env["ANTHROPIC_DEFAULT_OPUS_MODEL_NAME"] = opus;
    env["ANTHROPIC_DEFAULT_HAIKU_MODEL"] = haiku;
    env["ANTHROPIC_DEFAULT_HAIKU_MODEL_NAME"] = haiku;
    env["ANTHROPIC_DEFAULT_FABLE_MODEL"] = fable;
    env["ANTHROPIC_DEFAULT_FABLE_MODEL_NAME"] = fable;
    env["CLAUDE_CODE_SUBAGENT_MODEL"] = sonnet;
  }

  doc["env"] = std::move(env);
  return writeJSONObject(in.path, doc);
}

}  // namespace qv
