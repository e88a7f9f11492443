// The gateway's one client towards the relay: libcurl's multi-socket
// interface driven from the gateway's own event loop, for every relay,
// http:// or https://, direct or through a proxy. A request and its
// forwarded answer never change threads, and a client that leaves can
// cancel its transfer at once. Connections of finished transfers stay open
// for the next request, with their TLS sessions. Everything here runs on
// that event loop.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/request_reader.h"
#include "net/client_policy.h"

namespace boost::asio {
class io_context;
}

namespace qv {

struct UpstreamRequest {
  std::string method;
  std::string url;
  HeaderList headers;  // sent as given; nothing is added but Host and Content-Length
  std::string body;
  bool sendBody = false;  // false: no body and no Content-Length
};

struct UpstreamHead {
  int status = 0;
  std::string reason;  // the relay's reason phrase
  HeaderList headers;  // in the order received
};

struct UpstreamEvents {
  // The answer's final head arrived (interim 1xx heads are skipped).
  std::function<void(const UpstreamHead&)> head;
  // libcurl returned after delivering the head and the pieces of the body
  // that came in the same read.
  std::function<void()> afterHead;
  // A piece of the body, the moment it arrived. Returning false refuses it
  // for now: the transfer pauses until resume(), then offers it again.
  std::function<bool(std::string_view)> data;
  // The pieces offered so far may leave now: called after each piece
  // accepted.
  std::function<void()> delivered;
  // The transfer ended: completely, or with the transfer's error text
  // (connection, TLS, protocol, a body cut short). Not called after cancel().
  std::function<void(bool complete, const std::string& error)> done;
};

// How long the gateway stays without a connection to the relay before it
// opens one to keep warm, and the least time between two such openings.
inline constexpr std::chrono::seconds kWarmDelay{2};
inline constexpr std::chrono::seconds kWarmInterval{30};

// The error of a transfer started once the gateway began to stop.
inline constexpr const char* kGatewayStopping = "the gateway is stopping";

// One forwarded request in flight.
class UpstreamTransfer {
 public:
  virtual ~UpstreamTransfer() = default;
  // Ends the transfer and closes its connection; no more events come.
  virtual void cancel() = 0;
  // Continues a transfer paused by a refused piece.
  virtual void resume() = 0;
};

class CurlTransfer;

class UpstreamClient {
 public:
  // Keeps up to `keepConnections` idle connections to the relay open for the
  // next requests.
  UpstreamClient(boost::asio::io_context& io, std::size_t keepConnections);
  ~UpstreamClient();
  UpstreamClient(const UpstreamClient&) = delete;
  UpstreamClient& operator=(const UpstreamClient&) = delete;

  // Starts the request; its events follow on the event loop. A transfer that
  // cannot start reports done(false, text) on the loop.
  std::shared_ptr<UpstreamTransfer> start(UpstreamRequest request, UpstreamEvents events);

  // Ends every transfer (no events) and closes every connection, leaving no
  // work on the event loop. Later starts fail.
  void shutdown();

  // Keeps one connection to `origin` ("https://host:port") open while the
  // gateway is configured, so the first request after a pause does not pay
  // for a new connection and its TLS handshake: once no connection has been
  // open or in use for kWarmDelay, a "HEAD /" to the origin opens one; so at
  // the start, and again each time the relay closed the last one, at most
  // once per kWarmInterval. Empty: no warm connection.
  void keepWarm(const std::string& origin);

  // Transfers in flight.
  std::size_t active() const;

  struct Sockets;

 private:
  friend class CurlTransfer;
  std::shared_ptr<UpstreamTransfer> failLater(std::shared_ptr<CurlTransfer> transfer, std::string error);
  void* takeHandle();
  void giveBack(void* easy);
  void remove(CurlTransfer& transfer);
  void act(std::intptr_t socket, int mask);
  void afterCurl();
  void arm(std::intptr_t socket, const std::shared_ptr<void>& watch);
  void collectDone();
  bool sendAgainOnNewConnection(CurlTransfer& transfer, int result);
  void setTimer(long ms);
  void waitTimer();
  void watchIdle(std::intptr_t socket, const std::shared_ptr<void>& watch);
  bool needsWarm() const;
  void scheduleWarm();
  void noteRead(CurlTransfer& transfer);

  boost::asio::io_context& io_;
  void* multi_ = nullptr;  // CURLM*
  std::unique_ptr<Sockets> sockets_;
  std::map<void*, std::shared_ptr<CurlTransfer>> active_;
  int depth_ = 0;  // > 0 while inside curl
  // Transfers whose head libcurl delivered during its current call.
  std::vector<std::shared_ptr<CurlTransfer>> headed_;
  bool starting_ = false;  // inside start()'s curl_multi_add_handle
  // Transfers of TLS connections that libcurl handed a piece of during its
  // current call, and the sockets it is to read again (afterCurl).
  std::vector<std::shared_ptr<CurlTransfer>> readInTurn_;
  std::vector<std::intptr_t> readAgain_;
  bool readingAgain_ = false;
  std::chrono::steady_clock::time_point curlDeadline_ = std::chrono::steady_clock::time_point::max();
  bool timerPending_ = false;
  unsigned timerGeneration_ = 0;
  std::string warmOrigin_;
  bool warmPending_ = false;
  std::chrono::steady_clock::time_point lastWarm_{};
};

}  // namespace qv
