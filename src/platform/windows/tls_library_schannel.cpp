#include "platform/tls_library.h"

namespace qv {

// Schannel's connections have no context libcurl could hand over.
void tuneTlsContext(void*) {}

bool tlsHoldsUnreadBytes(void*) { return false; }

}  // namespace qv
