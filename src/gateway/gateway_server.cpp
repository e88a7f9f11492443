#include "gateway/gateway_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <future>

#include "http/loopback_guard.h"
#include "gateway/model_translation.h"
#include "gateway/relay_forwarding.h"
#include "net/url.h"
#include "net/upstream_client.h"
#include "support/strings.h"

namespace qv {

namespace {

constexpr const char* kNotConfigured = "QorvaneAI小助理本地代理尚未配置目标地址";
constexpr const char* kBadTarget = "无效的目标网关地址: ";
constexpr const char* kForeignHost = "QorvaneAI小助理本地代理只接受发往本机回环地址的请求";
constexpr const char* kWrongKey = "QorvaneAI小助理本地代理需要正确的 API Key";
constexpr const char* kTooLarge = "请求体超过 64 MiB 上限";

// The client must present the configured key, the way Claude Desktop was
// told to send it: as a bearer token, or as "x-api-key".
bool presentsKey(const RequestHead& head, const std::string& key) {
  bool presented = false;
  for (const auto& [name, value] : head.headers) {
    if (equalFold(name, "Authorization")) {
      if (value.size() > 7 && equalFold(value.substr(0, 7), "Bearer ") &&
          secretsEqual(trimSpace(std::string_view(value).substr(7)), key)) {
        presented = true;
      }
    } else if (equalFold(name, "x-api-key") && secretsEqual(value, key)) {
      presented = true;
    }
  }
  return presented;
}

}  // namespace

// A named namespace rather than the anonymous one: GatewayServer::Parts,
// declared in the header, holds a GatewayService.
namespace gateway_parts {

// Host, configuration and key are checked on the head, before a byte of the
// body is read; the handler then forwards with the configuration of the
// moment.
class GatewayService final : public HttpService {
 public:
  GatewayService(GatewayConfigStore& store, UpstreamClient& upstream, const std::string& identity)
      : store_(store), upstream_(upstream), identity_(identity) {}

  std::optional<HttpAnswer> admit(const RequestHead& head, std::size_t& bodyCap) override {
    if (!isLoopbackHost(head.header("Host"))) return plainTextAnswer(403, kForeignHost);
    if (!identity_.empty() && head.method == "GET" && head.target == kGatewayHealthPath) {
      return HttpAnswer{200, {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}}, identity_};
    }
    // The snapshot is never changed; the lock is held only to copy it. A
    // configuration file changed by another process is read in first.
    const auto config = store_.fresh();
    if (config->TargetBaseURL.empty()) return plainTextAnswer(503, kNotConfigured);
    if (!config->APIKey.empty() && !presentsKey(head, config->APIKey)) return plainTextAnswer(401, kWrongKey);
    if (head.contentLength && *head.contentLength > bodyCap) return plainTextAnswer(413, kTooLarge);
    return std::nullopt;
  }

  void handle(const std::shared_ptr<HttpExchange>& exchange) override {
    const auto config = store_.snapshot();
    if (config->TargetBaseURL.empty()) return exchange->answer(plainTextAnswer(503, kNotConfigured));
    follow(config);
    const auto& target = parsedTarget_;
    if (!target) return exchange->answer(plainTextAnswer(502, kBadTarget + target.error()));
    std::string& body = exchange->body();
    auto translated = translateModel(body, exchange->head().header("Content-Type"), config->ModelMap);
    forwardRequest(upstream_, *target, config->APIKey, exchange, translated ? std::move(*translated) : std::move(body));
  }

  // Takes in the configuration of the moment (a file changed by another
  // process included): its parsed target, and the one connection to the
  // relay kept warm while a target is configured.
  void follow(const std::shared_ptr<const ClaudeProxyConfig>& config) {
    // The target is parsed once per configuration, not per request.
    if (config == parsedFor_) return;
    parsedTarget_ = parseTargetURL(config->TargetBaseURL);
    parsedFor_ = config;
    upstream_.keepWarm(parsedTarget_ && !config->TargetBaseURL.empty()
                           ? parsedTarget_->scheme + "://" + parsedTarget_->host
                           : std::string());
  }
  void follow() { follow(store_.fresh()); }

 private:
  GatewayConfigStore& store_;
  UpstreamClient& upstream_;
  const std::string& identity_;
  std::shared_ptr<const ClaudeProxyConfig> parsedFor_;
  Result<TargetURL> parsedTarget_ = fail("");
};

}  // namespace gateway_parts

using gateway_parts::GatewayService;

HttpLimits gatewayLimits() {
  HttpLimits limits;
  limits.maxBody = kMaxGatewayBody;
  return limits;
}

struct GatewayServer::Parts {
  Parts(GatewayConfigStore& store, const HttpLimits& limits, const std::string& identity)
      : upstream(io, limits.maxConnections), service(store, upstream, identity), server(io, service, limits) {}
  // Looks at the configuration now and then, so the warm connection
  // follows it without waiting for a request.
  void followConfig() {
    if (stopped) return;
    service.follow();
    looks.expires_after(kConfigLook);
    looks.async_wait([this](const boost::system::error_code& ec) {
      if (!ec) followConfig();
    });
  }

  static constexpr std::chrono::seconds kConfigLook{10};
  boost::asio::io_context io{1};
  UpstreamClient upstream;
  GatewayService service;
  LoopbackServer server;
  boost::asio::steady_timer looks{io};
  bool stopped = false;
  // Keeps the loop from running out of work until stop().
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep{io.get_executor()};
};

GatewayServer::GatewayServer(GatewayConfigStore& store) : store_(store) {}

GatewayServer::~GatewayServer() { stop(); }

Result<std::unique_ptr<GatewayServer>> GatewayServer::start(GatewayConfigStore& store, const std::string& host,
                                                                    int port, HttpLimits limits, std::string identity) {
  std::unique_ptr<GatewayServer> self(new GatewayServer(store));
  self->identity_ = std::move(identity);
  self->parts_ = std::make_unique<Parts>(store, limits, self->identity_);
  auto bound = self->parts_->server.listen(host, port);
  if (!bound) return fail(bound.error());
  self->port_ = *bound;
  boost::asio::post(self->parts_->io, [raw = self->parts_.get()] { raw->followConfig(); });
  self->thread_ = std::thread([raw = self->parts_.get()] { raw->io.run(); });
  return self;
}

namespace {

template <class F>
auto onLoop(boost::asio::io_context& io, F fn) {
  std::packaged_task<decltype(fn())()> task(std::move(fn));
  auto result = task.get_future();
  boost::asio::post(io, std::move(task));
  return result.get();
}

}  // namespace

std::size_t GatewayServer::openConnections() {
  return onLoop(parts_->io, [p = parts_.get()] { return p->server.connections(); });
}

std::size_t GatewayServer::activeTransfers() {
  return onLoop(parts_->io, [p = parts_.get()] { return p->upstream.active(); });
}

void GatewayServer::stop() {
  if (!thread_.joinable()) return;
  onLoop(parts_->io, [p = parts_.get()] {
    p->stopped = true;
    p->looks.cancel();
    p->server.close();
    p->upstream.shutdown();
    p->keep.reset();
    return 0;
  });
  thread_.join();
}

}  // namespace qv
