// Our own HTTP/1.1 client for a relay reached directly over plain HTTP (a
// relay on this machine or the local network, and the benchmark's
// upstream). It frames requests and answers itself: per forwarded request
// it costs one gathered send, the receive of the answer, one read that finds
// the socket empty and the loop's wait, where libcurl also polls the socket
// before and after sending and re-arms it for each wait. A kept connection
// waits with a read pending, which both notices a relay closing it and
// receives the next answer. Everything here runs on the gateway's event loop.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "gateway/upstream_client.h"

namespace boost::asio {
class io_context;
}

namespace qv {

class PlainRelay {
 public:
  // Keeps up to `keepConnections` idle connections open for the next requests.
  PlainRelay(boost::asio::io_context& io, std::size_t keepConnections);
  ~PlainRelay();
  PlainRelay(const PlainRelay&) = delete;
  PlainRelay& operator=(const PlainRelay&) = delete;

  // Starts the request (`request.url` is an "http://" URL); its events follow
  // on the loop, as UpstreamClient::start describes.
  std::shared_ptr<UpstreamTransfer> start(UpstreamRequest request, UpstreamEvents events);

  // A transfer that reports done(false, error) on the loop at once.
  std::shared_ptr<UpstreamTransfer> failLater(UpstreamEvents events, std::string error);

  // Ends every transfer (no events) and closes every connection. Later
  // starts fail.
  void shutdown();

  std::size_t active() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace qv
