#include "platform/socket_ready.h"

#include <winsock2.h>

namespace qv {

int socketReadyNow(std::intptr_t nativeSocket, int wanted) {
  WSAPOLLFD p{};
  p.fd = static_cast<SOCKET>(nativeSocket);
  if (wanted & kSocketReadable) p.events |= POLLRDNORM;
  if (wanted & kSocketWritable) p.events |= POLLWRNORM;
  if (::WSAPoll(&p, 1, 0) <= 0) return 0;
  int ready = 0;
  if (p.revents & (POLLRDNORM | POLLERR | POLLHUP)) ready |= wanted & kSocketReadable;
  if (p.revents & (POLLWRNORM | POLLERR)) ready |= wanted & kSocketWritable;
  return ready;
}

void closeSocketNow(std::intptr_t nativeSocket) { ::closesocket(static_cast<SOCKET>(nativeSocket)); }

}  // namespace qv
