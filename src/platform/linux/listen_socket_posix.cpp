/*
 * Sets SO_REUSEADDR, so a bind made afterwards succeeds despite old connections in TIME_WAIT.
 */
#include "platform/listen_socket.h"

#include <sys/socket.h>

namespace qv {

bool claimListenAddress(std::intptr_t nativeSocket) {
  int yes = 1;
  return ::setsockopt(static_cast<int>(nativeSocket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0;
}

}  // namespace qv
