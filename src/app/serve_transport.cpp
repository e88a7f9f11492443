// qorvane-assistant serve [--port N]: the page and the bound operations for
// a browser on this machine. The operations spend the user's relay account,
// so only requests that carry this run's secret reach them, and only
// requests addressed to a loopback name are answered at all (a web page
// could otherwise reach the port through a name of its own that points at
// 127.0.0.1).
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <thread>

#include "app/app.h"
#include "app/embedded_page.h"
#include "app/event_hub.h"
#include "app/operations.h"
#include "app/transports.h"
#include "http/loopback_guard.h"
#include "http/loopback_server.h"
#include "platform/random.h"

namespace qv {

namespace {

using namespace std::chrono_literals;

constexpr const char* kHost = "127.0.0.1";
constexpr const char* kTokenHeader = "X-Qorvane-Token";
// Operation arguments are small; this only bounds what a request may cost.
constexpr std::size_t kMaxRequestBody = 8u << 20;
// A comment line on an idle event stream finds closed browsers.
constexpr auto kKeepAliveInterval = 15s;

const char* kUsage = "usage: qorvane-assistant serve [--port N]\n";

// Events go to the open /events streams, the dialog is the host's (without
// one it answers "": there is no window to show it in), URLs go to the
// platform's opener, and quitting ends the process at once.
class ServeShell final : public Shell {
 public:
  ServeShell(Platform& platform, EventHub& hub, const ServeHost& host) : platform_(platform), hub_(hub), host_(host) {}

  void emit(const std::string& event, const std::string& payloadJSON) override { hub_.publish(event, payloadJSON); }
  std::string openFileDialog(const std::string& title, const std::string& defaultDirectory,
                             const std::string& defaultFilename, const std::vector<FileFilter>& filters) override {
    return host_.openFileDialog ? host_.openFileDialog(title, defaultDirectory, defaultFilename, filters) : "";
  }
  void openURL(const std::string& url) override { platform_.openURL(url); }
  void quit() override {
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(0);
  }

 private:
  Platform& platform_;
  EventHub& hub_;
  const ServeHost& host_;
};

// 32 random bytes, hex-encoded.
Result<std::string> makeSecret() {
  unsigned char bytes[32];
  if (!randomBytes(bytes, sizeof bytes)) return fail("cannot make a random secret");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : bytes) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

// The port asked for: none (any free port), "--port N" or "--port=N".
std::optional<int> parsePort(const std::vector<std::string>& args) {
  std::string value;
  if (args.empty()) return 0;
  if (args.size() == 2 && args[0] == "--port") value = args[1];
  else if (args.size() == 1 && args[0].starts_with("--port=")) value = args[0].substr(7);
  else return std::nullopt;
  int port = -1;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
  if (ec != std::errc() || end != value.data() + value.size() || port < 0 || port > 65535) return std::nullopt;
  return port;
}

// Every answer of this server carries these.
HeaderList withServeHeaders(HeaderList headers) {
  headers.emplace_back("Cache-Control", "no-store");
  headers.emplace_back("X-Content-Type-Options", "nosniff");
  // The page's URL carries the secret; it must not travel on as a referrer.
  headers.emplace_back("Referrer-Policy", "no-referrer");
  return headers;
}

HttpAnswer answerText(int status, std::string text) {
  return HttpAnswer{status, withServeHeaders({{"Content-Type", "text/plain; charset=utf-8"}}), std::move(text)};
}

int statusOf(OperationOutcome::Kind kind) {
  switch (kind) {
    case OperationOutcome::Kind::Ok: return 200;
    case OperationOutcome::Kind::Failed: return 422;
    case OperationOutcome::Kind::UnknownOperation: return 404;
    case OperationOutcome::Kind::BadArguments: return 400;
  }
  return 500;
}

// The value of `name` in a query string, as written; "" when absent.
std::string_view queryValue(std::string_view target, std::string_view name) {
  const auto q = target.find('?');
  if (q == std::string_view::npos) return {};
  for (std::string_view rest = target.substr(q + 1); !rest.empty();) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=') {
      return pair.substr(name.size() + 1);
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return {};
}

std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

enum class Route { Operation, Events, Page, None };

Route routeOf(const RequestHead& head) {
  const std::string_view path = pathOf(head.target);
  if (head.method == "POST") return path.starts_with("/api/") && path.size() > 5 ? Route::Operation : Route::None;
  if (head.method != "GET" && head.method != "HEAD") return Route::None;
  return path == "/events" ? Route::Events : Route::Page;
}

// Host and secret are checked on the head, before the body is read; the
// operations run on threads of their own (they wait on the network and on
// other programs) and hand their answer back to the event loop.
class ServeService final : public HttpService {
 public:
  ServeService(App& app, EventHub& hub, std::string secret, const ServeHost& host)
      : app_(app), hub_(hub), secret_(std::move(secret)), host_(host) {}

  std::optional<HttpAnswer> admit(const RequestHead& head, std::size_t& bodyCap) override {
    bodyCap = kMaxRequestBody;
    if (!isLoopbackHost(head.header("Host"))) return answerText(403, "只接受发往本机回环地址的请求");
    const Route route = routeOf(head);
    if (route == Route::None) return answerText(404, "not found");
    // The page's files hold no data; everything else needs the secret.
    if (route == Route::Page) return std::nullopt;
    const std::string_view presented =
        head.hasHeader(kTokenHeader) ? head.header(kTokenHeader) : queryValue(head.target, "token");
    if (!secretsEqual(presented, secret_)) {
      return answerText(401, "令牌缺失或不正确，请用启动时打印的地址重新打开页面");
    }
    return std::nullopt;
  }

  void handle(const std::shared_ptr<HttpExchange>& exchange) override {
    switch (routeOf(exchange->head())) {
      case Route::Operation: return callOperation(exchange);
      case Route::Events: return streamEvents(exchange);
      case Route::Page: return servePage(exchange);
      case Route::None: return exchange->answer(answerText(404, "not found"));
    }
  }

 private:
  void callOperation(const std::shared_ptr<HttpExchange>& exchange) {
    std::string name(pathOf(exchange->head().target).substr(5));
    std::thread([this, exchange, name = std::move(name), args = std::move(exchange->body())] {
      auto outcome = qv::callOperation(app_, name, args);
      exchange->post([exchange, outcome = std::move(outcome)]() mutable {
        if (outcome.kind == OperationOutcome::Kind::Ok) {
          exchange->answer(
              HttpAnswer{200, withServeHeaders({{"Content-Type", "application/json"}}), std::move(outcome.text)});
        } else {
          exchange->answer(answerText(statusOf(outcome.kind), std::move(outcome.text)));
        }
      });
    }).detach();
  }

  void streamEvents(const std::shared_ptr<HttpExchange>& exchange) {
    exchange->beginAnswer(200, "", withServeHeaders({{"Content-Type", "text/event-stream"}}), std::nullopt);
    // The first line tells the browser (and tests) that the stream is open
    // and subscribed.
    auto subscriber = hub_.subscribe();
    pagesChanged(+1);
    exchange->write(": open\n\n");
    auto gone = std::make_shared<std::atomic<bool>>(false);
    exchange->whenGone([this, gone] {
      *gone = true;
      pagesChanged(-1);
    });
    std::thread([this, exchange, subscriber, gone] {
      while (!*gone) {
        auto event = subscriber->next(kKeepAliveInterval);
        if (*gone) break;
        // A comment line on an idle stream finds closed browsers.
        exchange->post([exchange, out = event ? std::move(*event) : std::string(": keep-alive\n\n")] {
          exchange->write(out);
        });
      }
      hub_.unsubscribe(subscriber);
    }).detach();
  }

  // Counts the open event streams for the host that shows the page.
  void pagesChanged(int delta) {
    if (!host_.pagesChanged) return;
    std::lock_guard lock(pagesMu_);
    openPages_ += delta;
    host_.pagesChanged(openPages_);
  }

  static void servePage(const std::shared_ptr<HttpExchange>& exchange) {
    const EmbeddedFile* file = findEmbeddedFile(pathOf(exchange->head().target));
    if (file == nullptr) return exchange->answer(answerText(404, "not found"));
    exchange->answer(HttpAnswer{200, withServeHeaders({{"Content-Type", std::string(file->mimeType)}}),
                                std::string(file->bytes)});
  }

  App& app_;
  EventHub& hub_;
  const std::string secret_;
  const ServeHost& host_;
  std::mutex pagesMu_;
  int openPages_ = 0;
};

void reportStartFailure(const ServeHost& host, const std::string& error) {
  if (host.startFailed) host.startFailed(error);
  else std::cerr << "启动失败: " << error << '\n';
}

}  // namespace

int runServeTransport(Platform& platform, const std::vector<std::string>& args) {
  return runServeTransport(platform, args, ServeHost{});
}

int runServeTransport(Platform& platform, const std::vector<std::string>& args, const ServeHost& host) {
  auto port = parsePort(args);
  if (!port) {
    std::cerr << kUsage;
    return 2;
  }
  auto secret = makeSecret();
  if (!secret) {
    reportStartFailure(host, secret.error());
    return 1;
  }

  auto app = NewApp(platform);
  EventHub hub;
  ServeShell shell(platform, hub, host);
  ServeService service(*app, hub, *secret, host);
  boost::asio::io_context io{1};
  HttpLimits limits;
  limits.maxBody = kMaxRequestBody;
  LoopbackServer server(io, service, limits);
  auto bound = server.listen(kHost, *port);
  if (!bound) {
    reportStartFailure(host, bound.error());
    return 1;
  }
  app->startup(&shell);
  const std::string url = "http://" + std::string(kHost) + ':' + std::to_string(*bound) + "/?token=" + *secret;
  if (host.listening) host.listening(url);
  else std::cout << url << std::endl;
  io.run();
  return 0;
}

}  // namespace qv
