// The tools' own self-check rules, for when the configuration file does not
// hold the selected key itself (the key lives in another file or a
// database). Each tool's record names its rule; nullopt leaves the verdict
// to the common rule. Only reads, never fails.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "tools/tool.h"

namespace qv {

// The credentials file beside the patch, and our provider in the patch.
std::optional<Verdict> inspectDeepSeekHarness(const Platform& platform, const std::filesystem::path& configPath,
                                              const std::string& config, const std::string& key);
// The library the app reads at launch, not an older copy.
std::optional<Verdict> inspectClaudeDesktop(const Platform& platform, const std::filesystem::path& configPath,
                                            const std::string& config, const std::string& key);
// The relay's provider row in the database.
std::optional<Verdict> inspectCherryStudio(const Platform& platform, const std::filesystem::path& configPath,
                                           const std::string& config, const std::string& key);
// auth.json beside config.toml.
std::optional<Verdict> inspectCodexAuth(const Platform& platform, const std::filesystem::path& configPath,
                                        const std::string& config, const std::string& key);

}  // namespace qv
