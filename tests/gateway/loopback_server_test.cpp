// The loopback server run on two event loops over one listening socket, as
// the gateway runs it, with a service that can hold a loop up.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <httplib.h>

#include "gateway/loopback_server.h"
#include "gateway/proxy_server.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

// Answers each request with its target; "/hold" keeps its loop busy until
// released, the way a slow piece of work on a loop would.
class HoldingService : public HttpService {
 public:
  std::optional<HttpAnswer> admit(const RequestHead&, std::size_t&) override { return std::nullopt; }
  void handle(const std::shared_ptr<HttpExchange>& exchange) override {
    if (exchange->head().target == "/hold") {
      held.set_value();
      released.wait();
    }
    exchange->answer(plainTextAnswer(200, exchange->head().target));
  }

  std::promise<void> held;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
};

struct Loop {
  explicit Loop(HttpService& service) : server(io, service, gatewayLimits()) {}
  asio::io_context io{1};
  LoopbackServer server;
  asio::executor_work_guard<asio::io_context::executor_type> guard = asio::make_work_guard(io);
  std::thread thread;
};

class TwoLoops {
 public:
  explicit TwoLoops(HttpService& service) : a_(service), b_(service) {
    std::vector<LoopbackServer*> servers{&a_.server, &b_.server};
    a_.server.spreadAccepted(servers);
    b_.server.spreadAccepted(servers);
    auto bound = a_.server.listen("127.0.0.1", 0);
    if (bound) port_ = *bound;
    EXPECT_TRUE(bound) << bound.error();
#ifndef _WIN32
    auto shared = b_.server.acceptAlongside(a_.server);
    EXPECT_TRUE(shared) << shared.error();
#endif
    for (Loop* loop : {&a_, &b_}) loop->thread = std::thread([loop] { loop->io.run(); });
  }
  ~TwoLoops() {
    for (Loop* loop : {&a_, &b_}) {
      asio::post(loop->io, [loop] {
        loop->server.close();
        loop->guard.reset();
      });
    }
    for (Loop* loop : {&a_, &b_}) loop->thread.join();
  }
  int port() const { return port_; }

 private:
  Loop a_;
  Loop b_;
  int port_ = 0;
};

#ifndef _WIN32
// (On Windows one loop accepts and deals connections out in turn: a socket
// there cannot change loops, so the accepting loop must run to hand one on.)
TEST(LoopbackServerTest, ANewClientIsServedWhileTheOtherLoopIsHeldUp) {
  HoldingService service;
  TwoLoops loops(service);
  std::promise<int> heldStatus;
  std::thread first([&] {
    httplib::Client client("127.0.0.1", loops.port());
    client.set_read_timeout(30, 0);
    auto res = client.Get("/hold");
    heldStatus.set_value(res ? res->status : -1);
  });
  ASSERT_EQ(service.held.get_future().wait_for(20s), std::future_status::ready);

  // Whichever loop took the first client is now stuck in its service; the
  // other one takes this client, since both accept on the socket.
  httplib::Client second("127.0.0.1", loops.port());
  second.set_read_timeout(5, 0);
  auto res = second.Get("/now");
  service.release.set_value();
  first.join();
  ASSERT_TRUE(res) << "the second client waited for the held loop";
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "/now\n");
  EXPECT_EQ(heldStatus.get_future().get(), 200);
}
#endif

TEST(LoopbackServerTest, BothLoopsServeClientsAndStopCleanly) {
  HoldingService service;
  std::unique_ptr<TwoLoops> loops = std::make_unique<TwoLoops>(service);
  const int port = loops->port();
  // Several clients at once and one after another: each is answered,
  // whichever loop takes it.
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

  // Once stopped, nothing listens on the port any more (no loop kept a copy
  // of the listening socket open).
  loops.reset();
  httplib::Client late("127.0.0.1", port);
  late.set_connection_timeout(2, 0);
  EXPECT_FALSE(late.Get("/late"));
}

}  // namespace
}  // namespace qv
