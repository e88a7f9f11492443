#include "gateway/claude_proxy.h"

#include "gateway/proxy_server.h"

namespace qv {

Status startClaudeDesktopProxyOn(Platform& platform, int port) {
  LoadConfig(platform);
  auto server = ClaudeProxyServer::start(currentProxyConfig(), kClaudeProxyHost, port);
  if (!server) return fail(server.error());
  // Serves until the process ends and is never stopped: stopping would wait
  // for open streams, and nothing should hold up the program's exit.
  server->release();
  return {};
}

void StartClaudeDesktopProxy(Platform& platform) { (void)startClaudeDesktopProxyOn(platform, kClaudeProxyPort); }

}  // namespace qv
