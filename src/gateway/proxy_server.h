// The gateway's HTTP server: plain HTTP on a loopback address, every method
// and path handed to the gateway's request handler, configuration read from
// a ProxyConfigStore at each request.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

#include "gateway/proxy_config.h"
#include "gateway/upstream_client.h"
#include "support/result.h"

namespace qv {

// Largest request body the gateway accepts (413 above it).
inline constexpr std::size_t kMaxGatewayBody = 64u << 20;

class ClaudeProxyServer {
 public:
  // Binds host:port (0: any free port) and serves in a background thread.
  // Fails with a text when the address cannot be bound (for example, when
  // another copy of the program already serves there).
  static Result<std::unique_ptr<ClaudeProxyServer>> start(ProxyConfigStore& store, const std::string& host, int port);

  ~ClaudeProxyServer();
  ClaudeProxyServer(const ClaudeProxyServer&) = delete;
  ClaudeProxyServer& operator=(const ClaudeProxyServer&) = delete;

  int port() const { return port_; }

  // Stops accepting connections and waits for the open ones to finish.
  void stop();

 private:
  explicit ClaudeProxyServer(ProxyConfigStore& store);
  void handle(const httplib::Request& req, httplib::Response& res);

  ProxyConfigStore& store_;
  UpstreamClient upstream_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

// Applies the settings both loopback servers need to a cpp-httplib server:
// a task queue that grows with the open connections, no port sharing with
// another process, no delayed small writes, a listen backlog that absorbs
// bursts, and time limits (`readLimitSeconds` for reading a request; no
// practical limit on writing, so long answers are not cut off). Returns the
// bound port, or fails with a text.
Result<int> bindLoopbackServer(httplib::Server& server, const std::string& host, int port, time_t readLimitSeconds);

// Makes httplib send an answer as it was prepared: no compression of its
// own and no slicing by the client's "Range" header.
void sendAnswerAsPrepared(const httplib::Request& req);

}  // namespace qv
