// The local upstream every path of the gateway benchmark talks to: small
// JSON answers, and server-sent event streams whose events carry the
// moment (steady clock, nanoseconds) the upstream wrote them.
//
//   bench_upstream <port> [cert key]
//       port 0: any free port (printed); with a certificate and its key
//       it speaks TLS, the way a real relay does
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>
#include <sys/socket.h>

namespace {

long long nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int param(const httplib::Request& req, const char* name, int fallback) {
  return req.has_param(name) ? std::stoi(req.get_param_value(name)) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int port = argc > 1 ? std::stoi(argv[1]) : 0;
  std::unique_ptr<httplib::Server> tls;
  if (argc > 3) tls = std::make_unique<httplib::SSLServer>(argv[2], argv[3]);
  else tls = std::make_unique<httplib::Server>();
  httplib::Server& server = *tls;
  // Every open connection holds a thread: 200 streams through one path,
  // the streams of the path measured before it that are still ending, and
  // the idle connections both proxies keep open to it.
  server.new_task_queue = [] { return new httplib::ThreadPool(1000); };
  server.set_keep_alive_max_count(1000000);
  server.set_keep_alive_timeout(60);
  server.set_tcp_nodelay(true);
  // The library listens with a backlog of 5: a burst of new connections (64
  // opened at once) overflows it, and the ones dropped wait a second for the
  // handshake to be retried, which would show in whatever path opened them.
  // Its listening socket is noted here and given a larger backlog below.
  int listening = -1;
  server.set_socket_options([&listening](int sock) {
    int one = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    listening = sock;
  });

  auto small = [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"id":"msg_bench","type":"message","role":"assistant","content":[{"type":"text","text":"ok"}]})",
                    "application/json");
  };
  auto stream = [](const httplib::Request& req, httplib::Response& res) {
    const int count = param(req, "n", 500);
    const int gapUs = param(req, "gap_us", 1000);
    res.set_chunked_content_provider("text/event-stream", [count, gapUs](std::size_t, httplib::DataSink& sink) {
      for (int i = 0; i < count; ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::microseconds(gapUs));
        const std::string event = "event: tick\ndata: " + std::to_string(nowNs()) + "\n\n";
        if (!sink.write(event.data(), event.size())) return false;
      }
      sink.done();
      return true;
    });
  };
  server.Get("/v1/small", small).Post("/v1/small", small);
  server.Get("/v1/stream", stream).Post("/v1/stream", stream);

  const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
    std::fprintf(stderr, "cannot listen\n");
    return 1;
  }
  if (listening >= 0) ::listen(listening, 1024);
  std::printf("%d\n", bound);
  std::fflush(stdout);
  server.listen_after_bind();
}
