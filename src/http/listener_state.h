// The loopback server's listener and what it shares with its connections:
// the event loop, the service, the limits, the open connections and the
// one read buffer. Only loopback_server.cpp and http_connection.cpp
// include it.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <list>
#include <memory>

#include "http/http_connection.h"
#include "http/loopback_server.h"

namespace qv {

struct LoopbackServer::State : std::enable_shared_from_this<LoopbackServer::State> {
  using tcp = boost::asio::ip::tcp;
  State(boost::asio::io_context& io, HttpService& service, HttpLimits limits)
      : io(io), service(service), limits(limits), acceptor(io), retry(io) {}
  void accept();
  // Serves an accepted connection, closing the oldest idle one first when
  // the cap is reached (the newcomer when none is idle).
  void admit(tcp::socket socket, const tcp::endpoint& peer);

  boost::asio::io_context& io;
  HttpService& service;
  const HttpLimits limits;
  tcp::acceptor acceptor;
  boost::asio::steady_timer retry;
  // The address of the client being accepted.
  tcp::endpoint acceptedPeer;
  // Oldest first.
  std::list<std::shared_ptr<Connection>> open;
  // Every connection reads into it, one at a time; what it read is copied
  // out before the next read.
  std::array<char, 16 * 1024> readBuffer;
  bool closed = false;
};

}  // namespace qv
