// PLACEHOLDER: the Claude Desktop gateway is being written.
#pragma once

#include "platform/platform.h"

namespace qv {
// Loads the stored configuration and serves on 127.0.0.1:47232 in the
// background; returns at once. A port already in use is not reported.
void StartClaudeDesktopProxy(Platform& platform);
}  // namespace qv
