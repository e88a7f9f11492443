// The programs' uninstall entries in the registry, matched by keywords.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qv {

struct UninstallEntry {
  std::string displayName;
  std::string installLocation;
  std::string displayIcon;
};

// Walks the uninstall keys of HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE and its
// 32-bit view, in that order, and calls `visit` for every entry whose
// "DisplayName InstallLocation DisplayIcon" (lowered) contains a non-empty
// keyword (lowered). Stops at the first visit that returns true and returns
// true then. Keys or entries that cannot be read are skipped; with no
// keywords the registry is not touched.
bool findUninstallEntry(const Platform& platform, const std::vector<std::string>& keywords,
                        const std::function<bool(const UninstallEntry&)>& visit);

// InstallLocation without surrounding double quotes, trimmed.
std::string uninstallLocation(const UninstallEntry& entry);
// DisplayIcon trimmed, cut before an icon index (",0"), unquoted, trimmed.
std::string uninstallIconPath(const UninstallEntry& entry);

// True when some matching entry names an install location or icon file that
// exists, or names neither but has a display name.
bool detectInstalledViaRegistry(const Platform& platform, const std::vector<std::string>& keywords);

}  // namespace qv
