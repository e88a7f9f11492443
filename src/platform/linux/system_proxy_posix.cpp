// POSIX systems have no system-wide proxy setting of their own beyond the
// environment variables, which the HTTP library reads itself.
#include "platform/system_proxy.h"

namespace qv {

SystemProxySettings systemProxySettings() { return {}; }

}  // namespace qv
