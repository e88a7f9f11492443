// A relay stand-in that speaks raw HTTP/1.1 (over TLS at origin(), through
// tls_front.h; in plain text at plainOrigin()), for what the recording
// relay cannot show: requests with any method, the exact bytes of an answer's
// head, a relay that stays silent, and when the gateway closed the
// connection to it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/loopback_socket.h"
#include "testing/tls_front.h"

namespace qv::testing {

class RawUpstream {
 public:
  struct Behaviour {
    // Written in turn, one per request (the last one for every request
    // after): a whole HTTP answer, or a broken one. An empty answer keeps
    // the relay silent until the gateway closes the connection, or with
    // `hangUp` closes the connection without a byte.
    std::vector<std::string> answers;
    // Closes the connection after each answer.
    bool hangUp = false;
    // Closes a connection that waited this long for its next request.
    std::chrono::milliseconds closeIdleAfter{0};
    // The first request that comes on a connection already used is dropped
    // unanswered (once): the relay closed a kept connection just as the
    // request went out.
    enum class Drop {
      None,
      // Read whole, then the connection is closed.
      AfterReading,
      // As soon as its first bytes came, the connection is reset (the
      // kernel's answer to a close with bytes unread).
      WithReset,
    } dropFirstReusedRequest = Drop::None;
    // Answers as soon as a request's head is in, then reads its body away.
    bool answerBeforeBody = false;
    // Writes each answer in sends of at most this many bytes (0: at once),
    // the way a relay streams small events: most reads of the gateway then
    // find less than it asked for.
    std::size_t writeInPiecesOf = 0;
  };

  // Answers each request by writing `answer`; see Behaviour.
  explicit RawUpstream(std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", bool hangUp = false);
  explicit RawUpstream(Behaviour behaviour);
  ~RawUpstream();
  RawUpstream(const RawUpstream&) = delete;
  RawUpstream& operator=(const RawUpstream&) = delete;

  // The plain server's port.
  int port() const { return port_; }
  std::string origin() const { return tls_->origin(); }
  std::string plainOrigin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The heads of the requests received so far (request line and headers).
  std::vector<std::string> heads() const;
  // The bodies of the requests received whole so far.
  std::vector<std::string> bodies() const;
  // Connections accepted, and requests read whole then dropped unanswered.
  std::size_t connections() const;
  std::size_t dropped() const;
  // Waits until `n` connections were closed (by either side); false after `limit`.
  bool waitForClosed(std::size_t n, std::chrono::milliseconds limit);
  // Waits until `n` requests arrived; false after `limit`.
  bool waitForRequests(std::size_t n, std::chrono::milliseconds limit);

 private:
  void serve(SocketHandle fd);
  // The answer for the next request.
  std::string nextAnswer();

  const Behaviour behaviour_;
  std::size_t answered_ = 0;
  std::size_t accepted_ = 0;
  std::size_t dropped_ = 0;
  SocketHandle listener_ = kNoSocket;
  int port_ = 0;
  std::unique_ptr<TlsFront> tls_;
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::string> heads_;
  std::vector<std::string> bodies_;
  std::vector<SocketHandle> open_;
  std::vector<std::thread> workers_;
  std::size_t closed_ = 0;
  bool stopping_ = false;
};

}  // namespace qv::testing
