// The tool writers: each puts the relay's address, key and models into one
// tool's configuration and returns only an error. Each tool's record
// (src/tools/) names its writer.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/result.h"

namespace qv {

struct WriterInput {
  Platform& platform;               // home folder, environment variables
  std::filesystem::path path;       // the resolved configuration path
  std::string url;                  // base, or base + "/v1" for OpenAI-style tools
  std::string apiKey;               // trimmed, never empty
  std::string modelName;            // may be empty; Claude Code, Codex and OpenCode only
  std::vector<std::string> models;  // never empty
};

Status configureClaudeCLI(const WriterInput& in);
Status configureCodex(const WriterInput& in);
Status configureOpenCode(const WriterInput& in);
Status configureBuddyModels(const WriterInput& in);
Status configureZCode(const WriterInput& in);
Status configureQoder(const WriterInput& in);
Status configureClaudeDesktop(const WriterInput& in);
Status configureCherryStudio(const WriterInput& in);
Status configureDeepSeekHarness(const WriterInput& in);

}  // namespace qv
