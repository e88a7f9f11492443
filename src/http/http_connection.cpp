// One client connection of the loopback server: reads each request through
// a RequestReader within the server's limits, asks the service to admit it
// on its head, hands it over as an HttpExchange, and writes the answers in
// request order, gathering queued pieces into few writes.
#include "http/listener_state.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>

namespace qv {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// After a refusal the connection is shut for sending, and what the client
// still sends is read and dropped for this long, so the refusal is not
// lost to a reset of the connection.
constexpr auto kLingerTime = std::chrono::seconds(2);
// A refused body of a declared length is read and dropped to its end, so a
// client that sends the whole request before it reads (as most do) gets the
// refusal rather than a reset; it must keep coming, each piece within
// kLingerTime of the last, and all of it within this time.
constexpr auto kMaxDrainTime = std::chrono::seconds(30);
// Pieces gathered into one write.
constexpr std::size_t kMaxGather = 64;

void appendHeader(std::string& out, std::string_view name, std::string_view value) {
  out.append(name).append(": ").append(value).append("\r\n");
}

// "127.0.0.1" without the formatted printing of inet_ntop, which a new
// connection would pay for before its request is read.
std::string addressText(const asio::ip::address& address) {
  if (!address.is_v4()) return address.to_string();
  const auto bytes = address.to_v4().to_bytes();
  char text[16];
  char* end = text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) *end++ = '.';
    end = std::to_chars(end, text + sizeof text, bytes[i]).ptr;
  }
  return std::string(text, end);
}

bool answerHasNoBody(const std::string& method, int status) {
  return method == "HEAD" || status == 204 || status == 304 || (status >= 100 && status < 200);
}

}  // namespace

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  enum class Phase { Waiting, Head, Body, Answering, Lingering, Closed };

  Connection(std::shared_ptr<LoopbackServer::State> server, tcp::socket socket)
      : server_(std::move(server)), socket_(std::move(socket)), timer_(server_->io) {}

  void start(std::list<std::shared_ptr<Connection>>::iterator self, const tcp::endpoint& peer) {
    self_ = self;
    boost::system::error_code ec;
    socket_.set_option(tcp::no_delay(true), ec);
    // Reads and first writes are tried directly; only a full socket waits.
    socket_.non_blocking(true, ec);
    peerAddress_ = addressText(peer.address());
    nextRequest();
  }

  // Waiting for a request or still in its head: such a connection may be
  // closed to make room.
  bool idle() const { return phase_ == Phase::Waiting || phase_ == Phase::Head; }

  void close() {
    if (phase_ == Phase::Closed) return;
    phase_ = Phase::Closed;
    boost::system::error_code ec;
    socket_.close(ec);
    timer_.cancel();
    if (!server_->closed) server_->open.erase(self_);
    notifyGone();
  }

  // ---- used by HttpExchange ----
  const RequestHead& head() const { return reader_->head(); }
  std::string& body() { return reader_->body(); }
  const std::string& peerAddress() const { return peerAddress_; }
  bool current(const HttpExchange* ex) const { return exchange_ == ex && phase_ == Phase::Answering && !ended_; }
  bool gone(const HttpExchange* ex) const { return exchange_ != ex || phase_ == Phase::Closed; }
  asio::io_context& io() { return server_->io; }

  // `bodyFollows`: the caller writes the body right away (or sends the head
  // itself), so the head is not sent on its own.
  void beginAnswer(int status, std::string_view reason, const HeaderList& headers,
                   std::optional<std::uint64_t> length, bool bodyFollows = false) {
    if (begun_) return;
    begun_ = true;
    const RequestHead& req = head();
    noBody_ = answerHasNoBody(req.method, status);
    std::string out;
    out.reserve(256);
    out.append("HTTP/1.1 ").append(std::to_string(status)).append(" ");
    out.append(reason.empty() ? reasonPhrase(status) : reason).append("\r\n");
    std::size_t size = out.size();
    for (const auto& [n, v] : headers) size += n.size() + v.size() + 4;
    out.reserve(size + 64);
    for (const auto& [n, v] : headers) appendHeader(out, n, v);
    if (length) {
      if (status >= 200 && status != 204) appendHeader(out, "Content-Length", std::to_string(*length));
      if (!noBody_) remaining_ = *length;
    } else if (!noBody_) {
      if (req.version == 11) {
        chunked_ = true;
        appendHeader(out, "Transfer-Encoding", "chunked");
      } else {
        keepAlive_ = false;
      }  // the end of the connection ends the body
    }
    if (!keepAlive_) appendHeader(out, "Connection", "close");
    else if (req.version == 10) appendHeader(out, "Connection", "keep-alive");
    out.append("\r\n");
    queue(std::move(out));
    // The head waits for the rest of this turn of the loop, so a body piece
    // that arrived with it goes out in the same write.
    if (!bodyFollows) flushSoon();
  }

  bool write(std::string_view data, bool now = true) {
    if (phase_ != Phase::Answering || ended_) return false;
    if (noBody_ || data.empty()) return true;
    if (remaining_) {
      if (data.size() > *remaining_) data = data.substr(0, static_cast<std::size_t>(*remaining_));
      *remaining_ -= data.size();
    }
    if (chunked_) {
      char size[24];
      const auto sized = std::to_chars(size, size + sizeof size, data.size(), 16).ptr;
      std::string piece;
      piece.reserve(static_cast<std::size_t>(sized - size) + data.size() + 4);
      piece.append(size, sized).append("\r\n").append(data).append("\r\n");
      queue(std::move(piece));
    } else {
      queue(std::string(data));
    }
    if (now) flush();
    return true;
  }

  void end(bool complete = true) {
    if (phase_ != Phase::Answering || ended_) return;
    ended_ = true;
    gone_ = nullptr;
    if (!complete) keepAlive_ = false;
    else if (chunked_) queue("0\r\n\r\n");
    // A body cut short cannot be framed any more: the connection's end is
    // the client's only sign of the break.
    if (remaining_ && *remaining_ > 0) keepAlive_ = false;
    // Once everything went out, the write that finished it turns the
    // connection to the next request.
    if (!pending_.empty()) return flush();
    if (!writing_) turnToNextRequest();
  }

  // The answer ended and went out. The connection turns to the next request
  // at once, unless that request is already here or the service is being
  // called: serving it then would nest its exchange inside the caller's, so
  // it waits for the next turn of the loop.
  void turnToNextRequest() {
    if (serving_ == 0 && inStart_ == in_.size()) return answerDone();
    asio::post(server_->io, [self = shared_from_this()] { self->answerDone(); });
  }

  void sendQueued() { flush(); }

  void answer(HttpAnswer a) {
    beginAnswer(a.status, "", a.headers, a.body.size(), true);
    write(a.body);
    end();
  }

  std::size_t queued() const { return queued_; }
  void whenDrained(std::function<void()> fn) {
    if (queued_ == 0 && !writing_) {
      asio::post(server_->io, std::move(fn));
      return;
    }
    drained_ = std::move(fn);
  }
  void whenGone(std::function<void()> fn) {
    if (phase_ == Phase::Closed) {
      asio::post(server_->io, std::move(fn));
      return;
    }
    gone_ = std::move(fn);
  }

  // Set while an exchange is open; cleared when it ends.
  HttpExchange* exchange_ = nullptr;

 private:
  void nextRequest() {
    reader_ = std::make_unique<RequestReader>(server_->limits);
    phase_ = Phase::Waiting;
    begun_ = ended_ = noBody_ = chunked_ = false;
    remaining_.reset();
    unreadBody_ = 0;
    keepAlive_ = true;
    // A new connection is armed only if its request has not come with it
    // (read()): one that came whole never needs the timer.
    if (!fresh_) arm(server_->limits.idleTime);
    process();
  }

  void arm(std::chrono::milliseconds limit) { setDeadline(Clock::now() + limit); }
  void disarm() { deadline_ = Clock::time_point::max(); }

  // The connection's one deadline. The timer is moved only when the new
  // deadline comes earlier than the pending wake-up; a later one is picked
  // up when the timer fires, so a busy keep-alive connection costs no timer
  // changes per request.
  void setDeadline(Clock::time_point when) {
    deadline_ = when;
    if (timerPending_ && timer_.expiry() <= when) return;
    timer_.expires_at(when);
    wait();
  }

  void wait() {
    timerPending_ = true;
    const unsigned generation = ++timerGeneration_;
    timer_.async_wait([self = shared_from_this(), generation](const boost::system::error_code& ec) {
      if (generation != self->timerGeneration_) return;  // replaced by a newer wait
      self->timerPending_ = false;
      if (ec || self->phase_ == Phase::Closed || self->deadline_ == Clock::time_point::max()) return;
      if (Clock::now() < self->deadline_) {
        self->timer_.expires_at(self->deadline_);
        self->wait();
        return;
      }
      self->onTimeout();
    });
  }

  void onTimeout() {
    if (phase_ == Phase::Answering) return;
    close();
  }

  // Waits until the client sent something, then reads it into the loop's
  // one buffer: a connection holds no read buffer while it waits, and no
  // read is tried before anything came.
  void read() {
    if (reading_ || phase_ == Phase::Closed) return;
    if (fresh_) {
      // A new connection's request has usually come with it: read it now,
      // and wait only if it has not.
      fresh_ = false;
      boost::system::error_code ec;
      const std::size_t n = socket_.read_some(asio::buffer(server_->readBuffer), ec);
      if (ec != asio::error::would_block && ec != asio::error::try_again) return onRead(ec, n);
      arm(server_->limits.idleTime);
    }
    reading_ = true;
    socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](boost::system::error_code ec) {
      self->reading_ = false;
      if (self->phase_ == Phase::Closed) return;
      std::size_t n = 0;
      if (!ec) {
        auto& buffer = self->server_->readBuffer;
        n = self->socket_.read_some(asio::buffer(buffer), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) return self->read();
      }
      self->onRead(ec, n);
    });
  }

  void onRead(const boost::system::error_code& ec, std::size_t n) {
    if (phase_ == Phase::Closed) return;
    if (phase_ == Phase::Lingering) {
      if (ec) return close();
      if (unreadBody_ > 0) {
        unreadBody_ -= std::min<std::uint64_t>(unreadBody_, n);
        setDeadline(std::min(Clock::now() + kLingerTime, drainEnd_));
      }
      read();
      return;
    }
    if (ec) {
      // The client left or broke the connection; an answer in progress, and
      // whatever it waits for, is abandoned.
      close();
      return;
    }
    in_.append(server_->readBuffer.data(), n);
    if (phase_ == Phase::Answering) {
      // Read only to notice the client leaving; a pipelined request waits
      // here until the current answer ended, within the head's bounds.
      if (in_.size() - inStart_ < maxPending()) read();
      return;
    }
    process();
  }

  std::size_t maxPending() const {
    return server_->limits.maxRequestLine + server_->limits.maxHeaderBytes + 2 * (server_->limits.maxHeaders + 2);
  }

  // Feeds what arrived to the reader until it needs more or has a request.
  void process() {
    while (phase_ == Phase::Waiting || phase_ == Phase::Head || phase_ == Phase::Body) {
      std::string_view pending(in_.data() + inStart_, in_.size() - inStart_);
      const std::size_t used = pending.empty() ? 0 : reader_->feed(pending);
      inStart_ += used;
      if (phase_ == Phase::Waiting && reader_->started()) {
        phase_ = Phase::Head;
        headStarted_ = Clock::now();
      }
      switch (reader_->state()) {
        case RequestReader::State::Failed:
          return refuse(plainTextAnswer(reader_->failureStatus(), reader_->failureText()));
        case RequestReader::State::Admit: {
          std::size_t cap = server_->limits.maxBody;
          ++serving_;
          auto refusal = server_->service.admit(reader_->head(), cap);
          --serving_;
          // Not a byte of the body was used yet: a refusal leaves all of a
          // declared length unread.
          const auto& head = reader_->head();
          const std::uint64_t declared = head.chunked ? 0 : head.contentLength.value_or(0);
          if (refusal) {
            // Without a body the connection can carry the next request.
            const bool keep = !head.hasBody() && head.keepAlive;
            if (keep) reader_->acceptBody(0);
            else unreadBody_ = declared;
            return refuse(std::move(*refusal), keep);
          }
          reader_->acceptBody(cap);
          if (reader_->state() == RequestReader::State::Failed) unreadBody_ = declared;  // over the cap
          if (reader_->state() == RequestReader::State::Body) {
            phase_ = Phase::Body;
            if (reader_->head().expectsContinue) {
              queue("HTTP/1.1 100 Continue\r\n\r\n");
              flush();
            }
          }
          continue;
        }
        case RequestReader::State::Done:
          return startExchange();
        default:
          break;
      }
      if (used == 0) break;
    }
    // The whole head within the limit from its first byte; a head that came
    // in one piece never needed the timer.
    if (phase_ == Phase::Head && deadline_ != headStarted_ + server_->limits.headerTime) {
      setDeadline(headStarted_ + server_->limits.headerTime);
    }
    // A body must keep coming: the same limit between its pieces.
    if (phase_ == Phase::Body) arm(server_->limits.headerTime);
    compact();
    read();
  }

  void compact() {
    if (inStart_ == in_.size()) {
      in_.clear();
      inStart_ = 0;
    } else if (inStart_ > 0 && (phase_ != Phase::Head || inStart_ >= 4096)) {
      in_.erase(0, inStart_);
      inStart_ = 0;
    }
  }

  void startExchange() {
    phase_ = Phase::Answering;
    disarm();
    compact();
    keepAlive_ = reader_->head().keepAlive;
    auto exchange = std::make_shared<HttpExchange>(shared_from_this());
    exchange_ = exchange.get();
    ++serving_;
    server_->service.handle(exchange);
    --serving_;
    // Then watch for the client leaving while the answer is under way (after
    // the request went on, so it waits for nothing). An answer that already
    // ended has moved on to the next request, which reads by itself.
    if (phase_ == Phase::Answering && in_.size() - inStart_ < maxPending()) read();
  }

  // Answers and closes: the request cannot be served (its body, if any,
  // stays unread).
  void refuse(HttpAnswer a, bool keepOpen = false) {
    phase_ = Phase::Answering;
    disarm();
    keepAlive_ = keepOpen;
    // The reader may have failed before the head was complete: nothing of
    // the request is used unless it is kept open.
    std::string out = "HTTP/1.1 " + std::to_string(a.status) + " " + std::string(reasonPhrase(a.status)) + "\r\n";
    for (const auto& [n, v] : a.headers) appendHeader(out, n, v);
    appendHeader(out, "Content-Length", std::to_string(a.body.size()));
    if (!keepOpen) appendHeader(out, "Connection", "close");
    else if (reader_->head().version == 10) appendHeader(out, "Connection", "keep-alive");
    out.append("\r\n");
    if (!keepOpen || reader_->head().method != "HEAD") out.append(a.body);
    begun_ = ended_ = true;
    queue(std::move(out));
    flush();
  }

  void queue(std::string piece) {
    queued_ += piece.size();
    pending_.push_back(std::move(piece));
  }

  void flushSoon() {
    if (writing_ || flushPosted_) return;
    flushPosted_ = true;
    asio::post(server_->io, [self = shared_from_this()] {
      self->flushPosted_ = false;
      self->flush();
    });
  }

  void flush() {
    if (writing_ || pending_.empty() || phase_ == Phase::Closed) return;
    writing_ = true;
    inflight_.clear();
    if (pending_.size() <= kMaxGather) {
      inflight_.swap(pending_);
    } else {
      const auto gathered = pending_.begin() + static_cast<std::ptrdiff_t>(kMaxGather);
      inflight_.assign(std::make_move_iterator(pending_.begin()), std::make_move_iterator(gathered));
      pending_.erase(pending_.begin(), gathered);
    }
    buffers_.clear();
    for (const auto& s : inflight_) buffers_.emplace_back(s.data(), s.size());
    // What the socket takes at once goes out now, without a turn of the
    // loop for the write's completion: a streamed event leaves with the
    // read that brought it.
    boost::system::error_code ec;
    const std::size_t sent = socket_.write_some(buffers_, ec);
    if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
      // Handled like a failed write, on the loop.
      asio::post(server_->io, [self = shared_from_this(), ec] {
        self->writing_ = false;
        self->onWritten(ec, 0);
      });
      return;
    }
    queued_ -= sent;
    if (sent == asio::buffer_size(buffers_)) {
      writing_ = false;
      inflight_.clear();
      if (!pending_.empty()) return flush();
      if (ended_) return turnToNextRequest();
      // Whatever waits for the queue to empty runs on the loop, outside the
      // caller (which may be inside the relay's transfer).
      if (drained_) {
        writing_ = true;
        asio::post(server_->io, [self = shared_from_this()] {
          self->writing_ = false;
          self->onWritten({}, 0);
        });
      }
      return;
    }
    consumeBuffers(sent);
    asio::async_write(socket_, buffers_,
                      [self = shared_from_this()](const boost::system::error_code& ec, std::size_t n) {
                        self->writing_ = false;
                        self->onWritten(ec, n);
                      });
  }

  // Drops the first `n` bytes from the buffers of the write in flight.
  void consumeBuffers(std::size_t n) {
    std::size_t first = 0;
    while (first < buffers_.size() && n >= buffers_[first].size()) n -= buffers_[first++].size();
    buffers_.erase(buffers_.begin(), buffers_.begin() + static_cast<std::ptrdiff_t>(first));
    if (n > 0 && !buffers_.empty()) buffers_.front() += n;
  }

  void onWritten(const boost::system::error_code& ec, std::size_t n) {
    if (phase_ == Phase::Closed) return;
    if (ec) return close();
    queued_ -= n;
    inflight_.clear();
    if (!pending_.empty()) return flush();
    if (ended_) return answerDone();
    if (auto fn = std::move(drained_)) {
      drained_ = nullptr;
      fn();
    }
  }

  void answerDone() {
    if (phase_ != Phase::Answering || !ended_ || writing_ || !pending_.empty()) return;
    exchange_ = nullptr;
    gone_ = nullptr;
    drained_ = nullptr;
    const bool bodyRead = reader_->state() == RequestReader::State::Done;
    if (!keepAlive_ || !bodyRead) return linger();
    nextRequest();
  }

  // Shuts the sending side and drops what the client still sends for a
  // moment, so the last answer reaches it before the connection closes.
  void linger() {
    phase_ = Phase::Lingering;
    boost::system::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    unreadBody_ -= std::min<std::uint64_t>(unreadBody_, in_.size() - inStart_);
    in_.clear();
    inStart_ = 0;
    const auto now = Clock::now();
    drainEnd_ = now + kMaxDrainTime;
    setDeadline(now + kLingerTime);
    read();
  }

  void notifyGone() {
    if (auto fn = std::move(gone_)) {
      gone_ = nullptr;
      fn();
    }
  }

  std::shared_ptr<LoopbackServer::State> server_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  Clock::time_point deadline_ = Clock::time_point::max();
  Clock::time_point headStarted_;
  bool timerPending_ = false;
  unsigned timerGeneration_ = 0;
  std::list<std::shared_ptr<Connection>>::iterator self_;
  std::string peerAddress_;
  Phase phase_ = Phase::Waiting;
  std::unique_ptr<RequestReader> reader_;

  std::string in_;
  std::size_t inStart_ = 0;
  bool reading_ = false;
  bool fresh_ = true;  // nothing was read yet

  // A vector rather than a deque: an open connection holds no block for it.
  std::vector<std::string> pending_;
  std::vector<std::string> inflight_;
  std::vector<asio::const_buffer> buffers_;
  std::size_t queued_ = 0;
  bool writing_ = false;
  bool flushPosted_ = false;
  int serving_ = 0;  // > 0 while the service is being called

  bool begun_ = false;
  bool ended_ = false;
  bool noBody_ = false;
  bool chunked_ = false;
  bool keepAlive_ = true;
  std::optional<std::uint64_t> remaining_;
  // Bytes of a refused request's declared body not yet read, and the latest
  // time they are waited for.
  std::uint64_t unreadBody_ = 0;
  Clock::time_point drainEnd_;
  std::function<void()> drained_;
  std::function<void()> gone_;
};


// ---- HttpExchange ----

HttpExchange::HttpExchange(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}
HttpExchange::~HttpExchange() = default;

const RequestHead& HttpExchange::head() const { return connection_->head(); }
std::string& HttpExchange::body() { return connection_->body(); }
const std::string& HttpExchange::peerAddress() const { return connection_->peerAddress(); }

void HttpExchange::answer(HttpAnswer a) {
  if (connection_->current(this)) connection_->answer(std::move(a));
}
void HttpExchange::beginAnswer(int status, std::string_view reason, const HeaderList& headers,
                               std::optional<std::uint64_t> length, bool heldBack) {
  if (connection_->current(this)) connection_->beginAnswer(status, reason, headers, length, heldBack);
}
void HttpExchange::sendQueued() {
  if (connection_->current(this)) connection_->sendQueued();
}
bool HttpExchange::write(std::string_view data, bool now) {
  return connection_->current(this) && connection_->write(data, now);
}
void HttpExchange::end() {
  if (connection_->current(this)) connection_->end();
}
void HttpExchange::abort() {
  if (connection_->current(this)) connection_->end(false);
}
std::size_t HttpExchange::queued() const { return connection_->current(this) ? connection_->queued() : 0; }
void HttpExchange::whenDrained(std::function<void()> fn) {
  if (connection_->current(this)) connection_->whenDrained(std::move(fn));
}
void HttpExchange::whenGone(std::function<void()> fn) {
  if (connection_->gone(this)) {
    asio::post(connection_->io(), std::move(fn));
    return;
  }
  if (connection_->current(this)) connection_->whenGone(std::move(fn));
}
bool HttpExchange::gone() const { return connection_->gone(this); }
void HttpExchange::post(std::function<void()> fn) { asio::post(connection_->io(), std::move(fn)); }
void startConnection(const std::shared_ptr<LoopbackServer::State>& server, tcp::socket socket,
                     const tcp::endpoint& peer) {
  auto conn = std::make_shared<Connection>(server, std::move(socket));
  server->open.push_back(conn);
  conn->start(std::prev(server->open.end()), peer);
}

bool connectionIdle(const Connection& connection) { return connection.idle(); }

void closeConnection(Connection& connection) { connection.close(); }

}  // namespace qv
