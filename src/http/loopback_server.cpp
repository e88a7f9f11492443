// The loopback server's listener: binds the address for this program
// alone and accepts; http_connection.cpp serves each connection.
#include "http/loopback_server.h"

#include <boost/asio/post.hpp>

#include "http/listener_state.h"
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

// Accepts the next connection on the one event loop, which serves it.
void LoopbackServer::State::accept() {
  acceptor.async_accept(acceptedPeer, [self = shared_from_this()](const boost::system::error_code& ec,
                                                                  tcp::socket socket) {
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
    self->admit(std::move(socket), self->acceptedPeer);
    self->accept();
  });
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
