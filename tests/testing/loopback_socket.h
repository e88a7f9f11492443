// Plain loopback sockets for the raw probes, the same calls on POSIX and on
// Windows (Winsock): a socket handle, connect/listen on 127.0.0.1, send,
// receive with a time limit, shutdown and close.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace qv::testing {

#ifdef _WIN32
using SocketHandle = SOCKET;
inline constexpr SocketHandle kNoSocket = INVALID_SOCKET;
#else
using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;
#endif

// A new TCP socket (Winsock started on first use), or kNoSocket.
SocketHandle openTcpSocket();
// Connects to 127.0.0.1:port; false when nothing answers.
bool connectLoopback(SocketHandle s, int port);
// Binds to 127.0.0.1 on a free port and, with `backlog` > 0, listens;
// returns the port, or 0.
int bindLoopback(SocketHandle s, int backlog);
SocketHandle acceptSocket(SocketHandle listener);
// Sends all of `bytes`; false once the peer stopped taking them.
bool sendAll(SocketHandle s, std::string_view bytes);
// Bytes received (0 when the peer closed, -1 on error).
long receiveSome(SocketHandle s, char* buffer, std::size_t size);
// Whether bytes (or the end) can be read within `limit`.
bool readableWithin(SocketHandle s, std::chrono::milliseconds limit);
void shutdownBoth(SocketHandle s);
// Makes the socket's close reset the connection (RST) instead of ending it.
void resetOnClose(SocketHandle s);
void closeSocket(SocketHandle s);

// A loopback port that nothing listens on (bound for a moment, then closed).
int unusedLoopbackPort();

}  // namespace qv::testing
