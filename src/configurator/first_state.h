// The first state of every file a writer touches, kept once: before the
// program writes a tool's file for the first time, a copy of it is made
// beside it ("<file>.original", never replaced) and recorded in the data
// folder's "originals.json" (per tool: each file, whether it existed, its
// size and SHA-256). A file that did not exist is recorded as absent. The
// undo reads both back.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/json.h"
#include "support/result.h"

namespace qv {

// One recorded file of a tool.
struct KeptFile {
  std::filesystem::path path;
  std::string role;  // the file's row in the owned-members table
  bool existed = false;
  std::int64_t size = 0;
  std::string sha256;  // of the kept copy
};

struct KeptTool {
  std::vector<KeptFile> files;
  // True from a configure until an undo: what the undo button offers.
  bool configured = false;
};

// "<file>.original".
std::filesystem::path originalCopyPath(const std::filesystem::path& file);

// "originals.json" in the data folder.
std::filesystem::path originalsFile(const Platform& platform);

// Keeps the first state of every file the tool's writer touches for this
// configuration path (files recorded earlier are left alone) and marks the
// tool as configured. Fails with "无法保存原始配置副本: %w" when a copy or
// the record cannot be written; then nothing may be written to the tool.
Status keepFirstState(const Platform& platform, const std::string& appID,
                      const std::filesystem::path& configPath);

// The tool's record, or nullopt when nothing was ever kept for it.
std::optional<KeptTool> keptState(const Platform& platform, const std::string& appID);

// Marks the tool as no longer configured by the program (after an undo).
Status markRestored(const Platform& platform, const std::string& appID);

}  // namespace qv
