// Socket options that differ between operating systems, for the program's
// loopback listeners (the Claude Desktop gateway and the serve transport).
#pragma once

#include <cstdint>

namespace qv {

// Makes the address that a listening TCP socket is about to bind this
// program's alone; call it before bind(). POSIX: SO_REUSEADDR only (a restart
// may bind while old connections linger in TIME_WAIT; SO_REUSEPORT is never
// set, since it would let a second copy share the port). Windows:
// SO_EXCLUSIVEADDRUSE, since SO_REUSEADDR there lets another program bind the
// same address beside ours. Returns false when the option cannot be set.
// Safe from several threads.
bool claimListenAddress(std::intptr_t nativeSocket);

}  // namespace qv
