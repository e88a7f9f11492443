// Inside the loopback server: the state a listener shares with its
// connections, and the three things the listener asks of a connection.
// Only loopback_server.cpp and http_connection.cpp include it.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <atomic>
#include <list>
#include <memory>
#include <vector>

#include "gateway/loopback_server.h"

namespace qv {

struct LoopbackServer::State : std::enable_shared_from_this<LoopbackServer::State> {
  using tcp = boost::asio::ip::tcp;
  State(boost::asio::io_context& io, HttpService& service, HttpLimits limits)
      : io(io), service(service), limits(limits), acceptor(io), retry(io) {}
  void accept();
  // The server among `spread` (or this one) with the fewest connections;
  // this one on a tie.
  std::shared_ptr<State> leastBusy();
  void admit(tcp::socket socket, const tcp::endpoint& peer);
  // Passes a connection accepted here (on Windows: accepted straight into
  // `to`'s loop) to `to`, which admits it on its own loop; its `load`
  // already counts it.
  void handOver(const std::shared_ptr<State>& to, tcp::socket socket, const tcp::endpoint& peer);
  void admitHandedOver(tcp::socket socket, const tcp::endpoint& peer);

  boost::asio::io_context& io;
  HttpService& service;
  const HttpLimits limits;
  tcp::acceptor acceptor;
  boost::asio::steady_timer retry;
  // The servers that accepted connections are dealt out to (empty: this one).
  // Weak: this server is among them.
  std::vector<std::weak_ptr<State>> spread;
  std::size_t nextInSpread = 0;
  // The address of the client being accepted.
  tcp::endpoint acceptedPeer;
  // Connections open on this loop, and those handed to it and not yet
  // admitted: read by every accepting loop to choose where a new one goes.
  std::atomic<std::size_t> load{0};
  // Oldest first.
  std::list<std::shared_ptr<Connection>> open;
  // Every connection of this loop reads into it, one at a time; what it
  // read is copied out before the next read.
  std::array<char, 16 * 1024> readBuffer;
  bool closed = false;
};

// Serves an accepted connection on the server's event loop; it enters
// `server->open` and leaves it when it closes.
// `peer`: the client's address.
void startConnection(const std::shared_ptr<LoopbackServer::State>& server, boost::asio::ip::tcp::socket socket,
                     const boost::asio::ip::tcp::endpoint& peer);
// Whether the connection waits for a request (and may be closed for room).
bool connectionIdle(const Connection& connection);
void closeConnection(Connection& connection);

}  // namespace qv
