// The HTTP/1.1 server under both loopback listeners (the Claude Desktop
// gateway and the serve transport): one event loop, every connection read
// through a RequestReader with explicit limits, the service asked about each
// request as soon as its head is in (before any of its body is read), and
// answers written in request order with the service's headers untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/request_reader.h"
#include "support/result.h"

namespace boost::asio {
class io_context;
}

namespace qv {

// A complete answer: status, headers (without framing headers: the server
// adds Content-Length) and body.
struct HttpAnswer {
  int status = 200;
  HeaderList headers;
  std::string body;
};

// The service's own plain-text answers: the message and a line feed.
HttpAnswer plainTextAnswer(int status, std::string_view message, HeaderList extraHeaders = {});

class Connection;

// One request and its answer. All calls but post() belong on the server's
// event loop; calls after the answer ended, or after the client left, do
// nothing.
class HttpExchange {
 public:
  explicit HttpExchange(std::shared_ptr<Connection> connection);
  ~HttpExchange();

  const RequestHead& head() const;
  std::string& body();
  // The client's address ("127.0.0.1").
  const std::string& peerAddress() const;

  // Sends a complete answer.
  void answer(HttpAnswer answer);

  // Starts an answer whose body follows through write(). `headers` go out as
  // given, in order; the server adds only the framing: Content-Length when
  // `length` is known, otherwise chunked framing (or, for an HTTP/1.0
  // client, the end of the connection), and "Connection: close" when the
  // connection ends after this answer. The head goes out at the end of this
  // turn of the loop, with whatever body was written by then; `heldBack`
  // keeps it until the first write() or sendQueued() instead.
  void beginAnswer(int status, std::string_view reason, const HeaderList& headers,
                   std::optional<std::uint64_t> length, bool heldBack = false);
  // Sends what is queued now (a head held back, for one).
  void sendQueued();
  // Queues a piece of the body and sends it; false when the client is gone.
  // With `now` false the piece waits for sendQueued(), end() or abort(), so
  // pieces that arrived together leave in one write.
  bool write(std::string_view data, bool now = true);
  // Ends the answer. An answer that announced a length and got fewer bytes
  // closes the connection, so the client sees the break.
  void end();
  // Ends an answer that broke off: what was queued goes out, the body is
  // not completed, and the connection closes, so the client sees the break.
  void abort();
  // Bytes queued and not yet written to the client.
  std::size_t queued() const;
  // Runs `fn` once, when everything queued so far has been written.
  void whenDrained(std::function<void()> fn);
  // Runs `fn` once if the client leaves (or the connection closes) before
  // the answer ended; at once when that already happened.
  void whenGone(std::function<void()> fn);
  bool gone() const;

  // Runs `fn` on the server's event loop. Safe from any thread.
  void post(std::function<void()> fn);

 private:
  friend class Connection;
  std::shared_ptr<Connection> connection_;
};

class HttpService {
 public:
  virtual ~HttpService() = default;
  // Called with each request's head, before its body is read. An answer
  // refuses the request (the connection closes after it); nullopt admits it
  // with a body of at most `bodyCap` bytes (preset to the server's limit).
  virtual std::optional<HttpAnswer> admit(const RequestHead& head, std::size_t& bodyCap) = 0;
  // Called with each admitted request once its body is in. The service
  // answers through the exchange, now or later.
  virtual void handle(const std::shared_ptr<HttpExchange>& exchange) = 0;
};

class LoopbackServer {
 public:
  LoopbackServer(boost::asio::io_context& io, HttpService& service, HttpLimits limits);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Binds host:port (0: any free port), claims the address for this program
  // alone and starts accepting on the event loop. Returns the bound port, or
  // fails with a text (another program holds the port, for example).
  Result<int> listen(const std::string& host, int port);
  // Stops accepting; what was accepted and not yet served is closed. On
  // the event loop.
  void stopAccepting();
  // Stops accepting and closes every connection. On the event loop.
  void close();
  // Open connections. On the event loop.
  std::size_t connections() const;

  // The listener's state, shared with its connections (listener_state.h).
  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace qv
