// The gateway's HTTP server: plain HTTP on a loopback address, every method
// and path handed to the gateway's request handler, configuration read from
// a GatewayConfigStore at each request. One event loop, on one thread,
// carries the client connections and the transfers to the relay.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "http/loopback_server.h"
#include "gateway/gateway_config.h"
#include "net/upstream_client.h"
#include "support/result.h"

namespace qv {

// Largest request body the gateway accepts (413 above it).
inline constexpr std::size_t kMaxGatewayBody = 64u << 20;

// The path on which a gateway answers who it is. A relay's API lives under
// "/v1" and "/api", and no API path begins with "/.", so it never shadows
// a request meant for the relay.
inline constexpr const char* kGatewayHealthPath = "/.qorvane-gateway/health";

// The gateway's limits on what a client may send.
HttpLimits gatewayLimits();

class GatewayServer {
 public:
  // Binds host:port (0: any free port) and serves in a background thread.
  // Fails with a text when the address cannot be bound (for example, when
  // another copy of the program already serves there).
  // `identity`, when not empty, is the JSON body answered to GET on
  // kGatewayHealthPath (before any key check); otherwise that path is
  // forwarded like any other.
  static Result<std::unique_ptr<GatewayServer>> start(GatewayConfigStore& store, const std::string& host, int port,
                                                          HttpLimits limits = gatewayLimits(),
                                                          std::string identity = {});

  ~GatewayServer();
  GatewayServer(const GatewayServer&) = delete;
  GatewayServer& operator=(const GatewayServer&) = delete;

  int port() const { return port_; }

  // Open client connections and relay transfers in flight, counted on the
  // event loop (for tests and diagnostics).
  std::size_t openConnections();
  std::size_t activeTransfers();

  // Stops accepting, ends every open connection and transfer, and returns
  // once the event loop has finished.
  void stop();

  struct Parts;

 private:
  explicit GatewayServer(GatewayConfigStore& store);

  GatewayConfigStore& store_;
  std::string identity_;
  std::unique_ptr<Parts> parts_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace qv
