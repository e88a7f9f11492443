/*
 * Runs the background gateway under this program's version, returning its result.
 */
#include "app/app.h"
#include "app/transports.h"
#include "gateway/background_gateway.h"

namespace qv {

int runGatewayTransport(Platform& platform) { return runBackgroundGateway(platform, kAppVersion); }

}  // namespace qv
