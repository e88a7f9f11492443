#include "platform/tls_library.h"

namespace qv {

// Schannel's connections have no context libcurl could hand over.
void releaseTlsBuffersWhenIdle(void*) {}

}  // namespace qv
