// Starting a desktop tool again after it was configured: its running
// processes are stopped, then a series of executable searches runs, from the
// path seen on the running process to a scan of the drives. Paths that
// worked are cached in "app_exe_paths.json".
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/result.h"
#include "tools/tool.h"

namespace qv {

inline constexpr const char* kCommandLineTool = "该工具为命令行工具，重开终端窗口即可生效";

// Fails with kCommandLineTool for tools without processes and
// "未找到可自动拉起的程序入口，请手动重新打开软件" when no search started
// anything.
Status RestartApp(Platform& platform, const Tool& tool);

// The same for a tool already stopped (StopAppBeforeWrite) before its files
// were written: `runningPath` is the executable the stop reported, tried
// first.
Status startStoppedApp(Platform& platform, const Tool& tool, const std::string& runningPath);

// Starts the file at `path` (quotes and blanks around it removed) without
// arguments; refuses Store packages (WindowsApps), folders and missing files.
bool launchIfValidExe(Platform& platform, const std::string& path);

// An executable named by a matching uninstall entry (its icon, or a process
// name inside its install location), or "".
std::string findExeFromRegistry(const Platform& platform, const std::vector<std::string>& keywords,
                                const std::vector<std::string>& processNames);

// The target of the first matching shortcut on the desktops or in the Start
// menus (through PowerShell), or "".
std::string findExeFromShortcuts(Platform& platform, const std::vector<std::string>& keywords);

// Starts the first matching app of the Start menu's app list; true when
// PowerShell reported the start.
bool launchViaStartApps(Platform& platform, const std::vector<std::string>& keywords);

// The first of <root>\<name>\<name>.exe and <root>\<name>.exe under the
// usual program roots and drives C: to Z:, or "".
std::string findExeAcrossDrives(const Platform& platform, const std::vector<std::string>& processNames);

}  // namespace qv
