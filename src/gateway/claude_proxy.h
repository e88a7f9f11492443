// The Claude Desktop local gateway: a loopback HTTP server that forwards
// Claude Desktop's requests to the relay with the user's key and the relay's
// model names. Its configuration is managed in gateway/proxy_config.h.
#pragma once

#include "gateway/proxy_config.h"
#include "gateway/target_url.h"
#include "platform/platform.h"
#include "support/result.h"

namespace qv {

// The address Claude Desktop is configured to send to.
inline constexpr const char* kClaudeProxyHost = "127.0.0.1";
inline constexpr int kClaudeProxyPort = 47232;

// Loads the stored configuration into the process-wide store and serves it
// on 127.0.0.1:`port` in the background until the process ends; returns at
// once. Fails with a text when the port cannot be bound.
Status startClaudeDesktopProxyOn(Platform& platform, int port);

// The same on port 47232. A port that is already in use (another copy of
// the program) is not reported: this copy's gateway stays silent and the
// rest of the program is not affected.
void StartClaudeDesktopProxy(Platform& platform);

}  // namespace qv
