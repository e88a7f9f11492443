// The loopback server on its one event loop.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <httplib.h>

#include "http/loopback_server.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

// Answers each request with its target.
class EchoService : public HttpService {
 public:
  std::optional<HttpAnswer> admit(const RequestHead&, std::size_t&) override { return std::nullopt; }
  void handle(const std::shared_ptr<HttpExchange>& exchange) override {
    exchange->answer(plainTextAnswer(200, exchange->head().target));
  }
};

// The server on its one event loop, as the gateway and serve run it.
class OneLoop {
 public:
  explicit OneLoop(HttpService& service) : server_(io_, service, HttpLimits{}) {
    auto bound = server_.listen("127.0.0.1", 0);
    if (bound) port_ = *bound;
    EXPECT_TRUE(bound) << bound.error();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~OneLoop() {
    asio::post(io_, [this] {
      server_.close();
      guard_.reset();
    });
    thread_.join();
  }
  int port() const { return port_; }

 private:
  asio::io_context io_{1};
  LoopbackServer server_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_ = asio::make_work_guard(io_);
  std::thread thread_;
  int port_ = 0;
};

TEST(LoopbackServerTest, ServesClientsAtOnceAndStopsCleanly) {
  EchoService service;
  auto loops = std::make_unique<OneLoop>(service);
  const int port = loops->port();
  // Several clients at once: each is answered.
  std::vector<std::thread> clients;
  std::vector<int> statuses(8, 0);
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    clients.emplace_back([&, i] {
      httplib::Client client("127.0.0.1", port);
      auto res = client.Get("/c" + std::to_string(i));
      statuses[i] = res && res->body == "/c" + std::to_string(i) + "\n" ? res->status : -1;
    });
  }
  for (auto& c : clients) c.join();
  for (int status : statuses) EXPECT_EQ(status, 200);

  // Once stopped, nothing listens on the port any more.
  loops.reset();
  httplib::Client late("127.0.0.1", port);
  late.set_connection_timeout(2, 0);
  EXPECT_FALSE(late.Get("/late"));
}

}  // namespace
}  // namespace qv
