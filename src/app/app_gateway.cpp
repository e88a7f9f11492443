// Bound operations of the background gateway, for the Claude Desktop card:
// its state, starting it, and its log-in start.
#include "app/app.h"
#include "gateway/background_gateway.h"

namespace qv {

GatewayState App::GetGatewayState() { return inspectGateway(platform()); }

Result<GatewayState> App::StartGateway() {
  if (auto started = ensureBackgroundGateway(platform()); !started) return fail(started.error());
  return inspectGateway(platform());
}

Result<GatewayState> App::SetGatewayAutostart(bool enabled) {
  if (auto set = writeGatewayAutostart(platform(), enabled); !set) return fail(set.error());
  return inspectGateway(platform());
}

}  // namespace qv
