// A relay stand-in that speaks raw HTTP/1.1, for what the recording relay
// cannot show: requests with any method, the exact bytes of an answer's
// head, a relay that stays silent, and when the gateway closed the
// connection to it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_socket.h"

namespace qv::testing {

class RawUpstream {
 public:
  // Answers each request by writing `answer` (a whole HTTP answer, or a
  // broken one); an empty answer keeps the relay silent until the gateway
  // closes the connection. With `hangUp` the relay closes the connection
  // after each answer.
  explicit RawUpstream(std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", bool hangUp = false);
  ~RawUpstream();
  RawUpstream(const RawUpstream&) = delete;
  RawUpstream& operator=(const RawUpstream&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The heads of the requests received so far (request line and headers).
  std::vector<std::string> heads() const;
  // Waits until `n` connections were closed by the gateway; false after `limit`.
  bool waitForClosed(std::size_t n, std::chrono::milliseconds limit);
  // Waits until `n` requests arrived; false after `limit`.
  bool waitForRequests(std::size_t n, std::chrono::milliseconds limit);

 private:
  void serve(SocketHandle fd);

  std::string answer_;
  bool hangUp_ = false;
  SocketHandle listener_ = kNoSocket;
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::string> heads_;
  std::vector<SocketHandle> open_;
  std::vector<std::thread> workers_;
  std::size_t closed_ = 0;
  bool stopping_ = false;
};

}  // namespace qv::testing
