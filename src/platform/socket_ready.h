// Asking a socket, without waiting, whether it is ready. The gateway's
// event loop is edge-triggered on some systems, while libcurl expects to be
// told again about a socket that still holds unread data; the loop checks
// with this after each wake-up, so no readiness is lost.
#pragma once

#include <cstdint>

namespace qv {

inline constexpr int kSocketReadable = 1;
inline constexpr int kSocketWritable = 2;

// Which of the `wanted` directions (kSocketReadable, kSocketWritable) the
// connected socket is ready for right now; a socket with an error or a
// closed peer counts as readable. Never blocks; 0 when it cannot tell.
// Safe from several threads.
int socketReadyNow(std::intptr_t nativeSocket, int wanted);

// Whether the system's event loop (epoll) keeps a socket registered for
// writing once it was, so that a socket that only waits for reading is
// better registered anew; never on Windows, where a socket cannot leave
// its completion port.
#ifdef _WIN32
inline constexpr bool kLoopKeepsWriteWatch = false;
#else
inline constexpr bool kLoopKeepsWriteWatch = true;
#endif

// Closes a native socket that no longer belongs to any loop.
void closeSocketNow(std::intptr_t nativeSocket);

}  // namespace qv
