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

}  // namespace qv
