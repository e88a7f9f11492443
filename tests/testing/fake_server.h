// A real HTTP server on an ephemeral loopback port, scripted per test: the
// fake relay, the fake remote-configuration host, the gateway's upstream.
// Every request is recorded before its handler runs (its body once the
// answer goes out).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace qv::testing {

struct RecordedRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // path and query as sent
  httplib::Headers headers;
  std::string body;
  int remotePort = 0;  // tells the connections it came on apart
  static RecordedRequest from(const httplib::Request& req);
  std::string header(const std::string& name) const;
  bool hasHeader(const std::string& name) const;
};

class FakeServer {
 public:
  // `workers`: threads that serve requests (0: the library's default); an
  // answer that streams holds one for as long as it is open.
  explicit FakeServer(std::size_t workers = 0);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string origin() const;

  // The underlying server, to add handlers: server().Get("/x", ...). Add them
  // before the first request arrives.
  httplib::Server& server() { return *server_; }

  // Shortcut: answer `method path` (exact path, query ignored) with a status,
  // body and content type.
  void reply(const std::string& method, const std::string& path, int status, const std::string& body,
             const std::string& contentType = "application/json");

  std::vector<RecordedRequest> requests() const;
  std::size_t requestCount() const;
  // The last request; an empty record when none arrived.
  RecordedRequest last() const;
  // What a gateway in front of this server forwarded from its clients: the
  // requests without the gateway's own warm-up, a "HEAD /" it sends once no
  // connection has been open for a while, at a time that depends on the
  // machine's timing.
  std::vector<RecordedRequest> forwarded() const;
  // The last of those; an empty record when none arrived.
  RecordedRequest lastForwarded() const;
  void stop();

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace qv::testing
