// The Claude Desktop local gateway: a loopback HTTP server that forwards
// Claude Desktop's requests to the relay with the user's key and the relay's
// model names. Its configuration is managed in gateway/gateway_config.h; it
// runs as a background process of its own (gateway/background_gateway.h).
#pragma once

#include "gateway/gateway_config.h"
#include "net/url.h"

namespace qv {

// The address Claude Desktop is configured to send to.
inline constexpr const char* kGatewayHost = "127.0.0.1";
inline constexpr int kGatewayPort = 47232;

}  // namespace qv
