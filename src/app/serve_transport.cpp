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

#include <httplib.h>

#include "app/app.h"
#include "app/embedded_page.h"
#include "app/event_hub.h"
#include "app/operations.h"
#include "app/transports.h"
#include "gateway/loopback_guard.h"
#include "gateway/proxy_server.h"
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

// Events go to the open /events streams, the dialog answers "" (there is no
// window to show it in), URLs go to the platform's opener, and quitting ends
// the process at once.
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

void answerText(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text, "text/plain; charset=utf-8");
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

class ServeServer {
 public:
  ServeServer(App& app, EventHub& hub, std::string secret, const ServeHost& host)
      : app_(app), hub_(hub), secret_(std::move(secret)), host_(host) {
    server_.set_default_headers({{"Cache-Control", "no-store"},
                                 {"X-Content-Type-Options", "nosniff"},
                                 // The page's URL carries the secret; it must not travel on as a referrer.
                                 {"Referrer-Policy", "no-referrer"}});
    server_.set_payload_max_length(kMaxRequestBody);
    server_.Post("/api/(.+)", [this](const httplib::Request& req, httplib::Response& res) {
      if (admitted(req, res, true)) callOperation(req, res);
    });
    server_.Get("/events", [this](const httplib::Request& req, httplib::Response& res) {
      if (admitted(req, res, true)) streamEvents(res);
    });
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      if (admitted(req, res, false)) servePage(req, res);
    });
  }

  Result<int> bind(int port) { return bindLoopbackServer(server_, kHost, port, 15); }
  void run() { server_.listen_after_bind(); }

 private:
  // Loopback names only; the secret for everything but the page's files,
  // which hold no data.
  bool admitted(const httplib::Request& req, httplib::Response& res, bool needsSecret) const {
    if (!isLoopbackHost(req.get_header_value("Host"))) {
      answerText(res, 403, "只接受发往本机回环地址的请求");
      return false;
    }
    if (!needsSecret) return true;
    const std::string presented =
        req.has_header(kTokenHeader) ? req.get_header_value(kTokenHeader) : req.get_param_value("token");
    if (!secretsEqual(presented, secret_)) {
      answerText(res, 401, "令牌缺失或不正确，请用启动时打印的地址重新打开页面");
      return false;
    }
    return true;
  }

  void callOperation(const httplib::Request& req, httplib::Response& res) {
    auto outcome = qv::callOperation(app_, req.matches[1].str(), req.body);
    if (outcome.kind == OperationOutcome::Kind::Ok) {
      res.status = 200;
      res.set_content(outcome.text, "application/json");
      return;
    }
    answerText(res, statusOf(outcome.kind), outcome.text);
  }

  void streamEvents(httplib::Response& res) {
    auto subscriber = hub_.subscribe();
    pagesChanged(+1);
    res.status = 200;
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, subscriber](std::size_t, httplib::DataSink& sink) {
          // The first line tells the browser (and tests) that the stream is
          // open and subscribed.
          std::string out = ": open\n\n";
          for (;;) {
            if (!sink.write(out.data(), out.size())) return false;
            auto event = subscriber->next(kKeepAliveInterval);
            out = event ? std::move(*event) : ": keep-alive\n\n";
          }
        },
        [this, subscriber](bool) {
          hub_.unsubscribe(subscriber);
          pagesChanged(-1);
        });
  }

  void pagesChanged(int delta) {
    if (!host_.pagesChanged) return;
    std::lock_guard lock(pagesMu_);
    openPages_ += delta;
    host_.pagesChanged(openPages_);
  }

  static void servePage(const httplib::Request& req, httplib::Response& res) {
    const EmbeddedFile* file = findEmbeddedFile(req.path);
    if (file == nullptr) {
      answerText(res, 404, "not found");
      return;
    }
    res.status = 200;
    res.set_content(file->bytes.data(), file->bytes.size(), std::string(file->mimeType));
  }

  App& app_;
  EventHub& hub_;
  const std::string secret_;
  const ServeHost& host_;
  std::mutex pagesMu_;
  int openPages_ = 0;
  httplib::Server server_;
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
  ServeServer server(*app, hub, *secret, host);
  auto bound = server.bind(*port);
  if (!bound) {
    reportStartFailure(host, bound.error());
    return 1;
  }
  app->startup(&shell);
  const std::string url = "http://" + std::string(kHost) + ':' + std::to_string(*bound) + "/?token=" + *secret;
  if (host.listening) host.listening(url);
  else std::cout << url << std::endl;
  server.run();
  return 0;
}

}  // namespace qv
