// Raw bytes to a loopback server and back, for probes that no well-behaved
// HTTP client would send: oversized lines, header floods, endless bodies,
// pipelined requests, bytes trickled one at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/loopback_socket.h"

namespace qv::testing {

// What a sender writes on the connection. send() returns false once the
// server stopped taking bytes (closed or reset); senders then stop.
class RawSender {
 public:
  explicit RawSender(SocketHandle fd) : fd_(fd) {}
  bool send(std::string_view bytes);
  // Sends `total` bytes made by repeating `piece`.
  bool sendRepeated(std::string_view piece, std::size_t total);
  // Sends a chunked body of `total` bytes in 1 MiB chunks, then its end.
  bool sendChunked(std::size_t total);

 private:
  SocketHandle fd_;
};

struct RawExchange {
  std::string received;  // everything the server sent
  bool closed = false;   // the server ended the connection
  std::chrono::milliseconds elapsed{0};  // until it closed (or the limit)

  // The status codes of the answers in `received`, in order.
  std::vector<int> statuses() const;
  // The header lines of the first answer (without the status line).
  std::vector<std::string> firstHeaderLines() const;
};

// Connects to 127.0.0.1:port, runs `sender` on a thread of its own while
// reading everything that comes back, until the server closes the
// connection or `limit` passes.
RawExchange rawExchange(int port, const std::function<void(RawSender&)>& sender,
                        std::chrono::milliseconds limit = std::chrono::seconds(10));

// Resident memory and open descriptors of a process (this one by default).
std::size_t residentKiB(int pid = 0);
std::size_t openDescriptors(int pid = 0);

}  // namespace qv::testing
