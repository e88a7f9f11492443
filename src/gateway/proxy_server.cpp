#include "gateway/proxy_server.h"

#include <chrono>

#include "gateway/elastic_task_queue.h"
#include "gateway/loopback_guard.h"
#include "gateway/model_translation.h"
#include "gateway/reverse_proxy.h"
#include "gateway/target_url.h"
#include "platform/listen_socket.h"
#include "support/strings.h"

namespace qv {

namespace {

constexpr const char* kNotConfigured = "QorvaneAI小助理本地代理尚未配置目标地址";
constexpr const char* kBadTarget = "无效的目标网关地址: ";
constexpr const char* kForeignHost = "QorvaneAI小助理本地代理只接受发往本机回环地址的请求";
constexpr const char* kWrongKey = "QorvaneAI小助理本地代理需要正确的 API Key";
constexpr const char* kTooLarge = "请求体超过 64 MiB 上限";

// Whether the current request reached the handler; httplib runs its error
// handler for every answer of status 400 and above, including the relay's.
thread_local bool tRouted = false;

// The client must present the configured key, the way Claude Desktop was
// told to send it: as a bearer token, or as "x-api-key".
bool presentsKey(const httplib::Request& req, const std::string& key) {
  const std::string auth = req.get_header_value("Authorization");
  if (auth.size() > 7 && equalFold(auth.substr(0, 7), "Bearer ") && secretsEqual(trimSpace(auth.substr(7)), key)) {
    return true;
  }
  return req.has_header("x-api-key") && secretsEqual(req.get_header_value("x-api-key"), key);
}

}  // namespace

void sendAnswerAsPrepared(const httplib::Request& req) {
  // httplib compresses chunked answers (buffering a stream) when the client
  // accepts it, and slices bodies by "Range"; a relayed answer must reach
  // the client as the relay sent it. The request object is the server's own
  // non-const one; handlers only get to see it as const.
  auto& own = const_cast<httplib::Request&>(req);
  own.headers.erase("Accept-Encoding");
  own.ranges.clear();
}

Result<int> bindLoopbackServer(httplib::Server& server, const std::string& host, int port, time_t readLimitSeconds) {
  server.new_task_queue = [] { return new ElasticTaskQueue(); };
  auto listening = std::make_shared<int>(-1);
  server.set_socket_options([listening](socket_t sock) {
    // The port is ours alone: a second copy must fail to bind it.
    claimListenAddress(static_cast<std::intptr_t>(sock));
    if (*listening < 0) *listening = sock;
  });
  server.set_tcp_nodelay(true);
  server.set_read_timeout(readLimitSeconds, 0);
  server.set_write_timeout(std::chrono::hours(24));
  server.set_keep_alive_timeout(15);
  server.set_keep_alive_max_count(1000000);

  int bound = port;
  if (port == 0) {
    bound = server.bind_to_any_port(host);
    if (bound <= 0) return fail("cannot listen on " + host + ": no free port");
  } else if (!server.bind_to_port(host, port)) {
    return fail("cannot listen on " + host + ":" + std::to_string(port));
  }
  // httplib listens with a backlog of 5; many clients connecting at once
  // would then wait for SYN retries. Listening again only raises it.
  if (*listening >= 0) ::listen(*listening, SOMAXCONN);
  return bound;
}

ClaudeProxyServer::ClaudeProxyServer(ProxyConfigStore& store) : store_(store) {}

ClaudeProxyServer::~ClaudeProxyServer() { stop(); }

Result<std::unique_ptr<ClaudeProxyServer>> ClaudeProxyServer::start(ProxyConfigStore& store, const std::string& host,
                                                                    int port) {
  std::unique_ptr<ClaudeProxyServer> self(new ClaudeProxyServer(store));
  httplib::Server& s = self->server_;
  auto handler = [raw = self.get()](const httplib::Request& req, httplib::Response& res) { raw->handle(req, res); };
  const httplib::Server::Handler any(handler);
  s.Get(".*", any).Post(".*", any).Put(".*", any).Patch(".*", any).Delete(".*", any).Options(".*", any);
  s.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    tRouted = false;
    return httplib::Server::HandlerResponse::Unhandled;
  });
  s.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    if (tRouted || res.status != 413) return httplib::Server::HandlerResponse::Unhandled;
    plainTextAnswer(res, 413, kTooLarge);
    return httplib::Server::HandlerResponse::Handled;
  }));
  s.set_payload_max_length(kMaxGatewayBody);

  auto bound = bindLoopbackServer(s, host, port, 15);
  if (!bound) return fail(bound.error());
  self->port_ = *bound;
  self->thread_ = std::thread([raw = self.get()] { raw->server_.listen_after_bind(); });
  return self;
}

void ClaudeProxyServer::stop() {
  if (!thread_.joinable()) return;
  server_.stop();
  upstream_.abortAll();
  thread_.join();
}

void ClaudeProxyServer::handle(const httplib::Request& req, httplib::Response& res) {
  tRouted = true;
  sendAnswerAsPrepared(req);
  if (!isLoopbackHost(req.get_header_value("Host"))) return plainTextAnswer(res, 403, kForeignHost);

  // The snapshot is never changed; the lock is held only to copy it.
  const std::shared_ptr<const ClaudeProxyConfig> config = store_.snapshot();
  if (config->TargetBaseURL.empty()) return plainTextAnswer(res, 503, kNotConfigured);
  if (!config->APIKey.empty() && !presentsKey(req, config->APIKey)) return plainTextAnswer(res, 401, kWrongKey);
  auto target = parseTargetURL(config->TargetBaseURL);
  if (!target) return plainTextAnswer(res, 502, kBadTarget + target.error());

  auto translated = translateModel(req.body, req.get_header_value("Content-Type"), config->ModelMap);
  forwardRequest(upstream_, *target, config->APIKey, req, translated ? std::move(*translated) : req.body, res);
}

}  // namespace qv
