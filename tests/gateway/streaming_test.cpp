// Streamed answers stay streamed, broken ones end, and open streams do not
// hold up other requests.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "gateway_fixture.h"

namespace qv::testing {
namespace {

using namespace std::chrono_literals;

// What one streaming client has received so far.
class Received {
 public:
  void append(const char* data, std::size_t n) {
    std::lock_guard lock(mu_);
    text_.append(data, n);
    changed_.notify_all();
  }
  bool waitFor(const std::string& needle, std::chrono::seconds limit = 20s) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, limit, [&] { return text_.find(needle) != std::string::npos; });
  }
  std::string text() const {
    std::lock_guard lock(mu_);
    return text_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::string text_;
};

// Posts to the gateway on a thread of its own, collecting the body as it
// arrives.
std::thread postStreaming(int port, Received& received, int& status) {
  return std::thread([port, &received, &status] {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(30, 0);
    httplib::Request req;
    req.method = "POST";
    req.path = "/v1/messages";
    req.body = R"({"model":"claude-sonnet-4-5","stream":true})";
    req.set_header("Content-Type", "application/json");
    req.content_receiver = [&received](const char* data, std::size_t n, std::uint64_t, std::uint64_t) {
      received.append(data, n);
      return true;
    };
    auto res = c.send(req);
    status = res ? res->status : -1;
  });
}

TEST_F(GatewayTest, TheClientGetsEachEventBeforeTheRelaySendsTheNext) {
  configure(relay.origin(), "", {{"claude-sonnet-4-5", "relay-sonnet"}});
  relay.stream({"event: one\ndata: 1\n\n", "event: two\ndata: 2\n\n", "event: three\ndata: 3\n\n"});
  Received received;
  int status = 0;
  auto client = postStreaming(gateway->port(), received, status);

  const bool first = received.waitFor("data: 1");
  EXPECT_TRUE(first) << "the first event did not arrive while the relay held the second back";
  EXPECT_EQ(relay.piecesSent(), 1u);
  EXPECT_EQ(received.text().find("data: 2"), std::string::npos);
  relay.releasePiece();
  EXPECT_TRUE(received.waitFor("data: 2"));
  EXPECT_EQ(received.text().find("data: 3"), std::string::npos);
  relay.releasePiece();
  client.join();

  EXPECT_EQ(status, 200);
  EXPECT_EQ(received.text(), "event: one\ndata: 1\n\nevent: two\ndata: 2\n\nevent: three\ndata: 3\n\n");
  EXPECT_EQ(relay.last().body, R"({"model":"relay-sonnet","stream":true})");
}

TEST_F(GatewayTest, OpenStreamsDoNotHoldUpNewRequests) {
  configure(relay.origin(), "");
  relay.stream({"data: start\n\n", "data: end\n\n"});
  constexpr int kStreams = 24;  // well beyond a fixed pool's size
  std::vector<Received> received(kStreams);
  std::vector<int> statuses(kStreams);
  std::vector<std::thread> clients;
  for (int i = 0; i < kStreams; ++i) clients.push_back(postStreaming(gateway->port(), received[i], statuses[i]));
  for (auto& r : received) EXPECT_TRUE(r.waitFor("data: start"));

  relay.answer(200, R"({"data":[]})");
  httplib::Client probe("127.0.0.1", gateway->port());
  probe.set_read_timeout(20, 0);
  auto res = probe.Get("/v1/models");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, R"({"data":[]})");

  relay.releasePiece();
  for (auto& c : clients) c.join();
  for (int i = 0; i < kStreams; ++i) EXPECT_EQ(received[i].text(), "data: start\n\ndata: end\n\n");
}

// A one-connection upstream that answers with a head promising more body
// than it sends, then hangs up.
class BrokenUpstream {
 public:
  BrokenUpstream() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      int conn = ::accept(fd_, nullptr, nullptr);
      if (conn < 0) return;
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(conn, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100\r\n\r\npartial";
      (void)::write(conn, answer.data(), answer.size());
      ::close(conn);
    });
  }
  ~BrokenUpstream() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(GatewayTest, ABrokenTransferEndsTheAnswerInsteadOfBecomingBadGateway) {
  BrokenUpstream upstream;
  configure("http://127.0.0.1:" + std::to_string(upstream.port()), "");
  Received received;
  int status = 0;
  auto client = postStreaming(gateway->port(), received, status);
  client.join();
  EXPECT_EQ(received.text(), "partial");
  EXPECT_EQ(received.text().find("转发至中转站失败"), std::string::npos);
}

}  // namespace
}  // namespace qv::testing
