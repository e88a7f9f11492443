// The loopback server's listener: binds the address for this program
// alone, accepts, and deals each connection to an event loop
// (http_connection.cpp serves it).
#include "gateway/loopback_server.h"

#include <boost/asio/post.hpp>

#include "gateway/http_connection.h"
#include "platform/listen_socket.h"

namespace qv {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

HttpAnswer plainTextAnswer(int status, std::string_view message, HeaderList extraHeaders) {
  HttpAnswer a;
  a.status = status;
  a.headers = std::move(extraHeaders);
  a.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  a.headers.emplace_back("X-Content-Type-Options", "nosniff");
  a.body.reserve(message.size() + 1);
  a.body.append(message).append("\n");
  return a;
}

// ---- LoopbackServer ----

// A connection is taken once it is there, by the loop that has the fewest
// open connections at that moment. Usually that is this loop, which is
// awake already: handing the connection to a sleeping loop would add a
// wake-up of another thread to the new connection's first answer.
void LoopbackServer::State::accept() {
  acceptor.async_wait(tcp::acceptor::wait_read, [self = shared_from_this()](const boost::system::error_code& ec) {
    if (self->closed) return;
    if (ec) return self->retryLater();
    self->acceptOne();
  });
}

void LoopbackServer::State::acceptOne() {
  auto target = leastBusy();
  boost::system::error_code ec;
  tcp::endpoint peer;
  tcp::socket socket = acceptor.accept(target->io, peer, ec);
  if (ec == asio::error::would_block || ec == asio::error::try_again || ec == asio::error::connection_aborted) {
    return accept();  // taken back by the client already
  }
  if (ec) return retryLater();
  target->openCount.fetch_add(1, std::memory_order_relaxed);
  if (target.get() == this) {
    admit(std::move(socket), peer);
  } else {
    asio::post(target->io, [target, socket = std::move(socket), peer]() mutable {
      if (!target->closed) target->admit(std::move(socket), peer);
    });
  }
  // Another waiting connection wakes the wait again at once.
  accept();
}

// Out of descriptors, for example: try again shortly instead of spinning.
void LoopbackServer::State::retryLater() {
  retry.expires_after(std::chrono::milliseconds(50));
  retry.async_wait([self = shared_from_this()](const boost::system::error_code& e) {
    if (!e && !self->closed) self->accept();
  });
}

std::shared_ptr<LoopbackServer::State> LoopbackServer::State::leastBusy() {
  std::shared_ptr<State> best = shared_from_this();
  std::size_t fewest = openCount.load(std::memory_order_relaxed);
  for (const auto& weak : spread) {
    auto other = weak.lock();
    if (!other || other.get() == this) continue;
    const std::size_t n = other->openCount.load(std::memory_order_relaxed);
    if (n < fewest) {
      best = std::move(other);
      fewest = n;
    }
  }
  return best;
}

void LoopbackServer::State::admit(tcp::socket socket, const tcp::endpoint& peer) {
  if (open.size() >= limits.maxConnections) {
    // Room is made by closing the oldest connection that waits for a
    // request; when every one is busy, the newcomer goes.
    auto victim = open.end();
    for (auto it = open.begin(); it != open.end(); ++it) {
      if (connectionIdle(**it)) {
        victim = it;
        break;
      }
    }
    if (victim == open.end()) {
      boost::system::error_code ec;
      socket.close(ec);
      openCount.fetch_sub(1, std::memory_order_relaxed);
      return;
    }
    closeConnection(**victim);
  }
  startConnection(shared_from_this(), std::move(socket), peer);
}

LoopbackServer::LoopbackServer(asio::io_context& io, HttpService& service, HttpLimits limits)
    : state_(std::make_shared<State>(io, service, limits)) {}

LoopbackServer::~LoopbackServer() = default;

Result<int> LoopbackServer::listen(const std::string& host, int port) {
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(host, ec);
  if (ec) return fail("cannot listen on " + host + ": " + ec.message());
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  auto& acceptor = state_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  // The port is ours alone: a second copy must fail to bind it.
  if (!ec) claimListenAddress(static_cast<std::intptr_t>(acceptor.native_handle()));
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) acceptor.non_blocking(true, ec);
  if (ec) {
    acceptor.close();
    return fail("cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message());
  }
  const int bound = acceptor.local_endpoint(ec).port();
  state_->accept();
  return bound;
}

void LoopbackServer::spreadAccepted(const std::vector<LoopbackServer*>& servers) {
  state_->spread.clear();
  for (auto* server : servers) state_->spread.push_back(server->state_);
}

void LoopbackServer::close() {
  if (state_->closed) return;
  state_->closed = true;
  boost::system::error_code ec;
  state_->acceptor.close(ec);
  state_->retry.cancel();
  auto open = std::move(state_->open);
  state_->openCount.store(0, std::memory_order_relaxed);
  for (auto& c : open) closeConnection(*c);
}

std::size_t LoopbackServer::connections() const { return state_->open.size(); }

}  // namespace qv
