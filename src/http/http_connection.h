// Inside the loopback server: the three things the listener
// (listener_state.h) asks of a connection. Only loopback_server.cpp and
// http_connection.cpp include it.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <memory>

#include "http/loopback_server.h"

namespace qv {

// Serves an accepted connection on the server's event loop; it enters
// `server->open` and leaves it when it closes.
// `peer`: the client's address.
void startConnection(const std::shared_ptr<LoopbackServer::State>& server, boost::asio::ip::tcp::socket socket,
                     const boost::asio::ip::tcp::endpoint& peer);
// Whether the connection waits for a request (and may be closed for room).
bool connectionIdle(const Connection& connection);
void closeConnection(Connection& connection);

}  // namespace qv
