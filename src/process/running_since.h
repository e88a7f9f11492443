// When the running processes of a desktop tool were started: a process that
// started before the tool's configuration was written still holds the old
// settings and must be restarted to read the new ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tools/tool.h"

namespace qv {

// Start times (Unix seconds) of the tool's running processes, found through
// PowerShell by its process names. Empty for tools without processes, when
// none runs, or when PowerShell is missing; never fails.
std::vector<std::int64_t> processStartTimes(Platform& platform, const Tool& tool);

}  // namespace qv
