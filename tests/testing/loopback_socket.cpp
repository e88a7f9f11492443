#include "testing/loopback_socket.h"

#include <cstdint>
#include <mutex>

namespace qv::testing {

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

}  // namespace

SocketHandle openTcpSocket() {
#ifdef _WIN32
  static std::once_flag started;
  std::call_once(started, [] {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  });
#endif
  return ::socket(AF_INET, SOCK_STREAM, 0);
}

bool connectLoopback(SocketHandle s, int port) {
  const sockaddr_in addr = loopback(port);
  return ::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
}

int bindLoopback(SocketHandle s, int backlog) {
  sockaddr_in addr = loopback(0);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return 0;
  if (backlog > 0 && ::listen(s, backlog) != 0) return 0;
  socklen_t len = sizeof addr;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

SocketHandle acceptSocket(SocketHandle listener) { return ::accept(listener, nullptr, nullptr); }

bool sendAll(SocketHandle s, std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t piece = bytes.size() < (1u << 30) ? bytes.size() : (1u << 30);
#ifdef _WIN32
    const long n = ::send(s, bytes.data(), static_cast<int>(piece), 0);
#else
    const long n = ::send(s, bytes.data(), piece, MSG_NOSIGNAL);
#endif
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

long receiveSome(SocketHandle s, char* buffer, std::size_t size) {
#ifdef _WIN32
  return ::recv(s, buffer, static_cast<int>(size), 0);
#else
  return ::recv(s, buffer, size, 0);
#endif
}

bool readableWithin(SocketHandle s, std::chrono::milliseconds limit) {
  pollfd p{};
  p.fd = s;
  p.events = POLLIN;
#ifdef _WIN32
  return ::WSAPoll(&p, 1, static_cast<int>(limit.count())) > 0;
#else
  return ::poll(&p, 1, static_cast<int>(limit.count())) > 0;
#endif
}

void shutdownBoth(SocketHandle s) {
#ifdef _WIN32
  ::shutdown(s, SD_BOTH);
#else
  ::shutdown(s, SHUT_RDWR);
#endif
}

void resetOnClose(SocketHandle s) {
  // A zero linger time: the close aborts the connection.
  linger l{};
  l.l_onoff = 1;
  l.l_linger = 0;
  ::setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
}

void closeSocket(SocketHandle s) {
#ifdef _WIN32
  ::closesocket(s);
#else
  ::close(s);
#endif
}

int unusedLoopbackPort() {
  const SocketHandle s = openTcpSocket();
  const int port = bindLoopback(s, 0);
  closeSocket(s);
  return port;
}

}  // namespace qv::testing
