#include "platform/socket_ready.h"

#include <poll.h>
#include <unistd.h>

namespace qv {

int socketReadyNow(std::intptr_t nativeSocket, int wanted) {
  pollfd p{};
  p.fd = static_cast<int>(nativeSocket);
  if (wanted & kSocketReadable) p.events |= POLLIN;
  if (wanted & kSocketWritable) p.events |= POLLOUT;
  if (::poll(&p, 1, 0) <= 0) return 0;
  int ready = 0;
  if (p.revents & (POLLIN | POLLERR | POLLHUP)) ready |= wanted & kSocketReadable;
  if (p.revents & (POLLOUT | POLLERR)) ready |= wanted & kSocketWritable;
  return ready;
}

void closeSocketNow(std::intptr_t nativeSocket) { ::close(static_cast<int>(nativeSocket)); }

}  // namespace qv
