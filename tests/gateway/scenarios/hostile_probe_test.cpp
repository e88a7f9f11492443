// What any local process could send to the gateway, sent as raw bytes: each
// probe gets its answer at once, and the gateway's memory and descriptors
// stay flat whatever came.
#include <gtest/gtest.h>

#include <thread>

#include "gateway/gateway_fixture.h"
#include "testing/raw_http.h"
#include "testing/raw_upstream.h"

namespace qv::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kKey = "sk-probe";
constexpr std::size_t kMiB = 1024 * 1024;

std::string headOf(const std::string& requestLine, const std::string& headers, bool withKey) {
  return requestLine + "\r\nHost: 127.0.0.1\r\n" + (withKey ? std::string("x-api-key: ") + kKey + "\r\n" : "") +
         headers + "\r\n";
}

struct Probe {
  const char* name;
  std::function<void(RawSender&)> send;
  int status;  // the one answer expected before the connection closes
};

class GatewayProbeTest : public GatewayTest {
 protected:
  void SetUp() override {
    HttpLimits limits = gatewayLimits();
    limits.headerTime = 1s;  // shortened, so slow heads end within the test
    auto started = GatewayServer::start(store, "127.0.0.1", 0, limits);
    ASSERT_TRUE(started) << started.error();
    gateway = std::move(*started);
  }
};

TEST_F(GatewayProbeTest, HostileRequestsAreAnsweredAtOnceWithFlatMemory) {
  configure(relay.origin(), kKey);
  const std::vector<Probe> probes = {
      {"200 MiB chunked body without the key",
       [](RawSender& s) {
         if (s.send(headOf("POST /v1/messages HTTP/1.1", "Transfer-Encoding: chunked\r\n", false)))
           s.sendChunked(200 * kMiB);
       },
       401},
      {"80 MiB chunked body with the key",
       [](RawSender& s) {
         if (s.send(headOf("POST /v1/messages HTTP/1.1", "Transfer-Encoding: chunked\r\n", true)))
           s.sendChunked(80 * kMiB);
       },
       413},
      {"Content-Length over the cap with the key",
       [](RawSender& s) { s.send(headOf("POST /v1/messages HTTP/1.1", "Content-Length: 67108865\r\n", true)); }, 413},
      {"256 MiB header line",
       [](RawSender& s) {
         if (s.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: ")) s.sendRepeated("a", 256 * kMiB);
       },
       431},
      {"2 000 000 small headers",
       [](RawSender& s) {
         if (s.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")) s.sendRepeated("X-A: b\r\n", 2000000 * 8);
       },
       431},
      {"100 000 headers with the key",
       [](RawSender& s) {
         if (s.send(std::string("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nx-api-key: ") + kKey + "\r\n"))
           s.sendRepeated("X-A: b\r\n", 100000 * 8);
       },
       431},
      {"128 MiB request line",
       [](RawSender& s) {
         if (s.send("GET /")) s.sendRepeated("a", 128 * kMiB);
       },
       414},
      {"two Host headers", [](RawSender& s) { s.send(headOf("GET / HTTP/1.1", "Host: evil.example\r\n", true)); }, 400},
      {"Content-Length abc",
       [](RawSender& s) { s.send(headOf("POST / HTTP/1.1", "Content-Length: abc\r\n", true) + "x"); }, 400},
      {"conflicting lengths",
       [](RawSender& s) {
         s.send(headOf("POST / HTTP/1.1", "Content-Length: 5\r\nContent-Length: 6\r\n", true) + "123456");
       },
       400},
      {"length and chunked",
       [](RawSender& s) {
         s.send(headOf("POST / HTTP/1.1", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", true) + "0\r\n\r\n");
       },
       400},
      {"bad chunk size",
       [](RawSender& s) {
         s.send(headOf("POST / HTTP/1.1", "Transfer-Encoding: chunked\r\n", true) + "zz\r\nabc\r\n0\r\n\r\n");
       },
       400},
      {"an encoding other than chunked",
       [](RawSender& s) { s.send(headOf("POST / HTTP/1.1", "Transfer-Encoding: gzip\r\n", true) + "abc"); }, 400},
      {"absolute-form target for another host",
       [](RawSender& s) { s.send(headOf("GET http://evil.example/v1/models HTTP/1.1", "", true)); }, 400},
      {"malformed request line", [](RawSender& s) { s.send("GARBAGE\r\n\r\n"); }, 400},
      {"no Host", [](RawSender& s) { s.send("GET / HTTP/1.1\r\n\r\n"); }, 400},
  };

  const std::size_t rssBefore = residentKiB();
  const std::size_t fdsBefore = openDescriptors();
  for (const auto& probe : probes) {
    SCOPED_TRACE(probe.name);
    const auto got = rawExchange(gateway->port(), probe.send, 20s);
    EXPECT_EQ(got.statuses(), std::vector<int>{probe.status}) << got.received.substr(0, 300);
    EXPECT_TRUE(got.closed);
    // Answered and closed without waiting for any time limit (the lingering
    // read that lets the answer arrive lasts two seconds).
    EXPECT_LT(got.elapsed, 5s);
    EXPECT_TRUE(relay.forwarded().empty());
  }
  EXPECT_TRUE(settles(0));
  // The 64 MiB a key holder may send is the only body ever held.
  EXPECT_LT(residentKiB(), rssBefore + 96 * 1024);
  EXPECT_LE(openDescriptors(), fdsBefore + 2);
}

// A client that sends its whole request before it reads: a refused body of
// a declared length that keeps coming for longer than the two seconds of
// lingering is still read to its end, so the client finishes sending and
// reads the refusal instead of a reset.
TEST_F(GatewayProbeTest, ARefusedBodyThatTakesLongToSendStillGetsItsAnswer) {
  configure(relay.origin(), kKey);
  struct Case {
    const char* name;
    bool withKey;
    std::size_t length;
    int status;
  };
  const std::vector<Case> cases = {
      {"without the key", false, 3 * kMiB, 401},
      {"a declared length over the cap", true, (64 * kMiB) + 1, 413},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SocketHandle fd = openTcpSocket();
    ASSERT_TRUE(connectLoopback(fd, gateway->port()));
    RawSender s(fd);
    bool sentAll = s.send(
        headOf("POST /v1/messages HTTP/1.1", "Content-Length: " + std::to_string(c.length) + "\r\n", c.withKey));
    // About three seconds of sending, in 30 pieces, before reading anything.
    const std::size_t piece = c.length / 30 + 1;
    for (std::size_t left = c.length; sentAll && left > 0;) {
      std::this_thread::sleep_for(100ms);
      const std::size_t n = std::min(left, piece);
      sentAll = s.sendRepeated("x", n);
      left -= n;
    }
    RawExchange got;
    char buf[4096];
    while (readableWithin(fd, 5s)) {
      const long n = receiveSome(fd, buf, sizeof buf);
      if (n <= 0) {
        got.closed = n == 0;  // an orderly end, not a reset
        break;
      }
      got.received.append(buf, static_cast<std::size_t>(n));
    }
    closeSocket(fd);
    EXPECT_TRUE(sentAll);
    EXPECT_EQ(got.statuses(), std::vector<int>{c.status}) << got.received.substr(0, 300);
    EXPECT_TRUE(got.closed);
    EXPECT_TRUE(relay.forwarded().empty());
  }
}

TEST_F(GatewayProbeTest, AHeadThatTricklesInIsCutOffAfterItsTimeLimit) {
  configure(relay.origin(), "");
  const auto got = rawExchange(gateway->port(), [](RawSender& s) {
    const std::string head = "GET /v1/models HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    for (char c : head + std::string(100, 'a')) {
      if (!s.send(std::string_view(&c, 1))) return;
      std::this_thread::sleep_for(50ms);
    }
  });
  EXPECT_TRUE(got.closed);
  EXPECT_TRUE(got.statuses().empty());
  EXPECT_GE(got.elapsed, 900ms);
  EXPECT_LT(got.elapsed, 3s);
  EXPECT_TRUE(relay.forwarded().empty());
}

TEST_F(GatewayProbeTest, AConnectionThatSendsNothingMoreIsClosedAfterTheIdleTime) {
  configure(relay.origin(), "");
  relay.answer(200, R"({"data":[]})");
  HttpLimits limits = gatewayLimits();
  limits.idleTime = 500ms;
  auto quick = GatewayServer::start(store, "127.0.0.1", 0, limits);
  ASSERT_TRUE(quick) << quick.error();
  struct Case {
    const char* name;
    const char* sent;  // before the client falls silent
    std::vector<int> statuses;
  };
  const std::vector<Case> cases = {
      {"silent from the start", "", {}},
      {"silent after an answer", "GET /v1/models HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", {200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = rawExchange((*quick)->port(), [&](RawSender& sender) { sender.send(c.sent); }, 5s);
    EXPECT_TRUE(got.closed);
    EXPECT_EQ(got.statuses(), c.statuses);
    EXPECT_GE(got.elapsed, 400ms);
    EXPECT_LT(got.elapsed, 3s);
  }
}

TEST_F(GatewayProbeTest, ManySlowHeadsAllEndWithTheirTimeLimit) {
  configure(relay.origin(), "");
  std::vector<std::thread> clients;
  std::atomic<int> closedInTime{0};
  for (int i = 0; i < 200; ++i) {
    clients.emplace_back([&] {
      const auto got = rawExchange(gateway->port(), [](RawSender& s) { s.send("G"); }, 5s);
      if (got.closed && got.elapsed < 3s) ++closedInTime;
    });
  }
  for (auto& c : clients) c.join();
  EXPECT_EQ(closedInTime, 200);
  EXPECT_TRUE(settles(0));
}

TEST_F(GatewayProbeTest, AtTheConnectionCapTheOldestWaitingConnectionMakesRoom) {
  configure(relay.origin(), "");
  HttpLimits limits = gatewayLimits();
  limits.maxConnections = 4;
  auto capped = GatewayServer::start(store, "127.0.0.1", 0, limits);
  ASSERT_TRUE(capped) << capped.error();
  const int port = (*capped)->port();
  std::vector<std::thread> idle;
  std::vector<char> closedEarly(4, 0);
  for (int i = 0; i < 4; ++i) {
    idle.emplace_back([&, i] {
      const auto got = rawExchange(port, [](RawSender&) {}, 4s);
      closedEarly[i] = got.closed && got.elapsed < 3s;
    });
    std::this_thread::sleep_for(100ms);  // connected in this order
  }
  httplib::Client c("127.0.0.1", port);
  auto res = c.Get("/v1/models");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  for (auto& t : idle) t.join();
  EXPECT_EQ(closedEarly, (std::vector<char>{1, 0, 0, 0}));
}

TEST_F(GatewayProbeTest, PipelinedRequestsAreAnsweredInOrder) {
  configure(relay.origin(), "");
  const auto got = rawExchange(
      gateway->port(),
      [](RawSender& s) {
        std::string four;
        for (int i = 1; i <= 4; ++i) four += "GET /" + std::to_string(i) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        four += "GET /5 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        s.send(four);
      },
      10s);
  EXPECT_EQ(got.statuses(), (std::vector<int>{200, 200, 200, 200, 200}));
  EXPECT_TRUE(got.closed);
  std::vector<std::string> paths;
  for (const auto& r : relay.forwarded()) paths.push_back(r.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/1", "/2", "/3", "/4", "/5"}));
}

TEST_F(GatewayProbeTest, AnyMethodIsForwardedAndLocalAbsoluteTargetsBecomePaths) {
  RawUpstream upstream;
  configure(upstream.origin(), "");
  struct Case {
    std::string requestLine;
    std::string expected;
  } cases[] = {
      {"TRACE /v1/trace HTTP/1.1", "TRACE /v1/trace HTTP/1.1"},
      {"FOO /v1/foo?x=1 HTTP/1.1", "FOO /v1/foo?x=1 HTTP/1.1"},
      {"GET http://127.0.0.1:47232/v1/models?y=2 HTTP/1.1", "GET /v1/models?y=2 HTTP/1.1"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.requestLine);
    const auto got = rawExchange(gateway->port(), [&](RawSender& s) {
      s.send(tc.requestLine + "\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    });
    EXPECT_EQ(got.statuses(), std::vector<int>{200});
    ASSERT_FALSE(upstream.heads().empty());
    const std::string head = upstream.heads().back();
    EXPECT_EQ(head.substr(0, head.find("\r\n")), tc.expected);
  }
}

TEST_F(GatewayProbeTest, AClientLeavingDuringASilentRelayCancelsTheTransfer) {
  RawUpstream silent("");
  configure(silent.origin(), "");
  constexpr int kClients = 5;
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&] {
      rawExchange(gateway->port(), [](RawSender& s) {
        s.send("POST /v1/messages HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
               "Content-Length: 2\r\n\r\n{}");
      }, 1500ms);  // then the client closes
    });
  }
  ASSERT_TRUE(silent.waitForRequests(kClients, 5s));
  for (auto& c : clients) c.join();
  const auto left = std::chrono::steady_clock::now();
  EXPECT_TRUE(silent.waitForClosed(kClients, 1s));
  EXPECT_LT(std::chrono::steady_clock::now() - left, 1s);
  EXPECT_EQ(gateway->activeTransfers(), 0u);
}

TEST_F(GatewayProbeTest, AStreamedAnswerKeepsExactlyTheRelaysHeaders) {
  RawUpstream sse(
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\nX-Request-Id: r1\r\n"
      "Transfer-Encoding: chunked\r\n\r\nf\r\ndata: one two\n\n\r\n0\r\n\r\n");
  configure(sse.origin(), "");
  for (const char* method : {"POST", "HEAD"}) {
    SCOPED_TRACE(method);
    const auto got = rawExchange(gateway->port(), [&](RawSender& s) {
      s.send(std::string(method) + " /v1/messages HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
             "Content-Length: 0\r\n\r\n");
    });
    ASSERT_EQ(got.statuses(), std::vector<int>{200}) << got.received;
    std::vector<std::string> expected = {"Content-Type: text/event-stream", "Cache-Control: no-cache",
                                         "X-Request-Id: r1"};
    if (std::string(method) == "POST") expected.push_back("Transfer-Encoding: chunked");
    expected.push_back("Connection: close");
    EXPECT_EQ(got.firstHeaderLines(), expected);
  }
}

}  // namespace
}  // namespace qv::testing
