// Kept out of the unity build: the kernel's <linux/tcp.h>, which has the
// data segment count, cannot meet the C library's <netinet/tcp.h>.
#include "support/tcp_segments.h"

#ifdef __linux__
#include <linux/tcp.h>
#include <sys/socket.h>
#endif

namespace qv::testing {

std::uint32_t dataSegmentsIn(SocketHandle fd) {
#ifdef __linux__
  tcp_info info{};
  socklen_t size = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return 0;
  return info.tcpi_data_segs_in;
#else
  (void)fd;
  return 0;
#endif
}

}  // namespace qv::testing
