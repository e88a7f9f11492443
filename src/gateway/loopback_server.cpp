// The loopback server's listener: binds the address for this program
// alone, accepts, and deals each connection to an event loop
// (http_connection.cpp serves it).
#include "gateway/loopback_server.h"

#include <boost/asio/post.hpp>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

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

// Where each accepted connection is served. On Windows a socket can never
// move to another completion port once it has one, so the one listening
// loop accepts it straight into the loop whose turn it is. Elsewhere every
// loop accepts on the socket; a connection stays on the loop that took it
// unless another loop has fewer connections. A loop still busy with other
// work (the last request of a client that has just left, say) then never
// delays a new client: an idle loop takes it, on a processor of its own.
void LoopbackServer::State::accept() {
#ifdef _WIN32
  std::shared_ptr<State> target;
  if (!spread.empty()) target = spread[nextInSpread++ % spread.size()].lock();
  if (!target) target = shared_from_this();
#else
  auto target = shared_from_this();
#endif
  acceptor.async_accept(target->io, acceptedPeer, [self = shared_from_this(), target](
                                                      const boost::system::error_code& ec, tcp::socket socket) {
    // A connection accepted just before the loop stopped accepting closes
    // here: the other loops may have stopped already.
    if (self->closed || !self->acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors, for example: try again shortly instead of
      // spinning.
      self->retry.expires_after(std::chrono::milliseconds(50));
      self->retry.async_wait([self](const boost::system::error_code& e) {
        if (!e && !self->closed) self->accept();
      });
      return;
    }
    const tcp::endpoint peer = self->acceptedPeer;
#ifdef _WIN32
    const auto chosen = target;
#else
    const auto chosen = self->leastBusy();
#endif
    chosen->load.fetch_add(1, std::memory_order_relaxed);
    if (chosen == self) self->admit(std::move(socket), peer);
    else self->handOver(chosen, std::move(socket), peer);
    self->accept();
  });
}

void LoopbackServer::State::handOver(const std::shared_ptr<State>& to, tcp::socket socket, const tcp::endpoint& peer) {
#ifdef _WIN32
  // Accepted straight into `to`'s loop.
  asio::post(to->io, [to, peer, socket = std::move(socket)]() mutable { to->admitHandedOver(std::move(socket), peer); });
#else
  // The descriptor leaves this loop's poller and joins the other's.
  boost::system::error_code ec;
  const auto fd = socket.release(ec);
  if (ec) {
    to->load.fetch_sub(1, std::memory_order_relaxed);
    return;
  }
  asio::post(to->io, [to, peer, fd] {
    tcp::socket moved(to->io);
    boost::system::error_code aec;
    moved.assign(peer.protocol(), fd, aec);
    if (aec) {
      ::close(fd);
      to->load.fetch_sub(1, std::memory_order_relaxed);
      return;
    }
    to->admitHandedOver(std::move(moved), peer);
  });
#endif
}

void LoopbackServer::State::admitHandedOver(tcp::socket socket, const tcp::endpoint& peer) {
  if (closed) {
    load.fetch_sub(1, std::memory_order_relaxed);
    return;  // the socket closes with it
  }
  admit(std::move(socket), peer);
}

std::shared_ptr<LoopbackServer::State> LoopbackServer::State::leastBusy() {
  auto best = shared_from_this();
  std::size_t fewest = load.load(std::memory_order_relaxed);
  for (auto& weak : spread) {
    auto server = weak.lock();
    if (!server) continue;
    const std::size_t n = server->load.load(std::memory_order_relaxed);
    if (n < fewest) {
      fewest = n;
      best = std::move(server);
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
      load.fetch_sub(1, std::memory_order_relaxed);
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
  if (ec) {
    acceptor.close();
    return fail("cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message());
  }
  const int bound = acceptor.local_endpoint(ec).port();
  state_->accept();
  return bound;
}

Status LoopbackServer::acceptAlongside(const LoopbackServer& listening) {
#ifdef _WIN32
  (void)listening;
  return fail("accepting on another loop's socket is not done on Windows");
#else
  // A descriptor of its own on the same socket, in this loop's poller: the
  // kernel wakes each loop that waits on it.
  boost::system::error_code ec;
  const auto bound = listening.state_->acceptor.local_endpoint(ec);
  if (ec) return fail("cannot share the listening socket: " + ec.message());
  const int fd = ::fcntl(static_cast<int>(listening.state_->acceptor.native_handle()), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return fail(std::string("cannot share the listening socket: ") + std::strerror(errno));
  state_->acceptor.assign(bound.protocol(), fd, ec);
  if (ec) {
    ::close(fd);
    return fail("cannot share the listening socket: " + ec.message());
  }
  state_->accept();
  return {};
#endif
}

void LoopbackServer::spreadAccepted(const std::vector<LoopbackServer*>& servers) {
  state_->spread.clear();
  for (auto* server : servers) state_->spread.push_back(server->state_);
}

void LoopbackServer::stopAccepting() {
  boost::system::error_code ec;
  state_->acceptor.close(ec);
  state_->retry.cancel();
}

void LoopbackServer::close() {
  if (state_->closed) return;
  state_->closed = true;
  stopAccepting();
  auto open = std::move(state_->open);
  for (auto& c : open) closeConnection(*c);
}

std::size_t LoopbackServer::connections() const { return state_->open.size(); }

}  // namespace qv
