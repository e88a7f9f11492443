// What a configured tool will actually use, read back from the tool's own
// files: the address, the key, the model and the wire protocol of its
// requests. The status check only looks for the key; this reads the members
// the tool itself reads, so a connection test can send what the tool sends.
#pragma once

#include <filesystem>
#include <string>

#include "configurator/engine.h"

namespace qv {

// The request shapes the writers configure.
inline constexpr const char* kProtocolMessages = "anthropic-messages";       // POST <base>/v1/messages
inline constexpr const char* kProtocolResponses = "openai-responses";        // POST <base>/responses
inline constexpr const char* kProtocolChat = "openai-chat-completions";      // POST <base>/chat/completions

struct EffectiveConfig {
  std::string protocol;  // one of the three above
  std::string baseURL;   // as the file holds it (Anthropic style without "/v1", OpenAI style with it)
  std::string key;
  std::string model;
  // How the key travels: "bearer" (Authorization: Bearer) or "x-api-key".
  std::string keyHeader = "bearer";
  // The file the tool reads these from (the newest write that matters for
  // a restart check), full path.
  std::filesystem::path configPath;
};

// Reads the tool's files. Fails with a short Chinese text when the files are
// missing, cannot be parsed or do not hold the relay's entry; the text says
// which file and what is missing.
Result<EffectiveConfig> readEffectiveConfig(const Engine& engine, const Tool& tool);
// The same by tool id; fails with "未知应用 ID: %s" for an unknown one.
Result<EffectiveConfig> readEffectiveConfig(const Engine& engine, const std::string& id);

// Each tool's reader (its record names it), from the resolved configuration
// path; the texts come untrimmed.
Result<EffectiveConfig> readClaudeCodeConfig(const Engine& engine, const std::filesystem::path& path);
// Reads the library the app reads at launch.
Result<EffectiveConfig> readClaudeDesktopConfig(const Engine& engine, const std::filesystem::path& path);
Result<EffectiveConfig> readCodexConfig(const Engine& engine, const std::filesystem::path& path);
Result<EffectiveConfig> readOpenCodeConfig(const Engine& engine, const std::filesystem::path& path);
Result<EffectiveConfig> readBuddyModelsConfig(const Engine& engine, const std::filesystem::path& path);
Result<EffectiveConfig> readZCodeConfig(const Engine& engine, const std::filesystem::path& path);
Result<EffectiveConfig> readQoderConfig(const Engine& engine, const std::filesystem::path& path);
Result<EffectiveConfig> readCherryStudioConfig(const Engine& engine, const std::filesystem::path& path);
Result<EffectiveConfig> readDeepSeekHarnessConfig(const Engine& engine, const std::filesystem::path& path);

}  // namespace qv
