// The installed Codex command line: which version it is (its model
// catalogue format depends on it) and its background app server, which
// keeps the key it started with until it is restarted.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace qv {

struct ToolVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
  auto operator<=>(const ToolVersion&) const = default;
};

// The first "N.N" or "N.N.N" in a version line ("codex-cli 0.177.4").
std::optional<ToolVersion> parseToolVersion(const std::string& text);

// The version `codex --version` reports; nullopt when no codex command is
// found or it answers nothing readable.
std::optional<ToolVersion> installedCodexVersion(Platform& platform);

// Codex names the reasoning effort "ultra" from 0.177 on; an older Codex
// fails to read a catalogue that lists it, so an unknown version gets none.
bool codexAcceptsUltra(Platform& platform);

enum class AppServerRestart { NotRunning, Restarted, Failed };

// When Codex's background app server runs, asks it to restart
// (`codex app-server daemon restart`, started without a console) so that
// new Codex windows use the key just written.
AppServerRestart restartCodexAppServer(Platform& platform);

}  // namespace qv
