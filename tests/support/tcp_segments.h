// How many segments with data a TCP socket received, to see how many
// writes the other end made (Linux; 0 elsewhere).
#pragma once

#include <cstdint>

#include "support/loopback_socket.h"

namespace qv::testing {

std::uint32_t dataSegmentsIn(SocketHandle fd);

}  // namespace qv::testing
