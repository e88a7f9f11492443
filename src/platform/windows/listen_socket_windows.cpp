/*
 * Claims a listening address for one socket alone; Windows requires the option before bind.
 */
#include <winsock2.h>

#include "platform/listen_socket.h"

namespace qv {

bool claimListenAddress(std::intptr_t nativeSocket) {
  BOOL yes = TRUE;
  return ::setsockopt(static_cast<SOCKET>(nativeSocket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                      reinterpret_cast<const char*>(&yes), sizeof yes) == 0;
}

}  // namespace qv
