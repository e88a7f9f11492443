// Stopping a desktop tool before its files are written, and the cache of
// the executable paths seen on its processes ("app_exe_paths.json").
#pragma once

#include <map>
#include <string>

#include "platform/platform.h"
#include "tools/tool.h"

namespace qv {

// Force-stops every running process of the tool and returns the executable
// path one of them reported (also stored in the cache), or "" when none
// did. Waits 600 ms after stopping something. Tools without processes
// return "" at once; nothing here ever fails.
std::string StopAppBeforeWrite(Platform& platform, const Tool& tool);

// Whether the executable path belongs to the tool of this id: as its
// processes' rule says (ToolProcesses::ownsExecutable); any path for other
// tools and unknown ids.
bool isToolExecutable(const Platform& platform, const std::string& id, const std::string& exePath);

// Claude Desktop's executables: only inside its own install or Store
// folders (Claude Code's program is also "claude.exe").
bool isClaudeDesktopExe(const Platform& platform, const std::string& exePath);
// Codex's desktop executables: a path anywhere but where command-line
// programs live (node_modules, ~/.local/bin, %APPDATA%\npm).
bool isCodexDesktopExe(const Platform& platform, const std::string& exePath);

// The cache, read afresh (entries not belonging to their tool left out); a missing or damaged file is an empty table.
std::map<std::string, std::string> loadExePathCache(const Platform& platform);
// Stores a non-blank path under the id; errors are ignored.
void saveExePathCache(const Platform& platform, const std::string& id, const std::string& path);

}  // namespace qv
