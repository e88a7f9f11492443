// Streamed answers stay streamed, broken ones end, and open streams do not
// hold up other requests.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gateway/gateway_fixture.h"
#include "testing/loopback_socket.h"
#include "testing/raw_upstream.h"
#include "testing/streaming_post.h"

namespace qv::testing {
namespace {

constexpr const char* kStreamRequest = R"({"model":"claude-sonnet-4-5","stream":true})";

TEST_F(GatewayTest, TheClientGetsEachEventBeforeTheRelaySendsTheNext) {
  configure(relay.origin(), "", {{"claude-sonnet-4-5", "relay-sonnet"}});
  relay.stream({"event: one\ndata: 1\n\n", "event: two\ndata: 2\n\n", "event: three\ndata: 3\n\n"});
  StreamingPost post(gateway->port(), "/v1/messages", kStreamRequest);

  const bool first = post.waitFor("data: 1");
  EXPECT_TRUE(first) << "the first event did not arrive while the relay held the second back";
  EXPECT_EQ(relay.piecesSent(), 1u);
  EXPECT_EQ(post.received().find("data: 2"), std::string::npos);
  relay.releasePiece();
  EXPECT_TRUE(post.waitFor("data: 2"));
  EXPECT_EQ(post.received().find("data: 3"), std::string::npos);
  relay.releasePiece();

  EXPECT_EQ(post.finish(), 200);
  EXPECT_EQ(post.received(), "event: one\ndata: 1\n\nevent: two\ndata: 2\n\nevent: three\ndata: 3\n\n");
  EXPECT_EQ(relay.lastForwarded().body, R"({"model":"relay-sonnet","stream":true})");
}

TEST_F(GatewayTest, OpenStreamsDoNotHoldUpNewRequests) {
  configure(relay.origin(), "");
  relay.stream({"data: start\n\n", "data: end\n\n"});
  constexpr int kStreams = 24;  // well beyond a fixed pool's size
  std::vector<std::unique_ptr<StreamingPost>> posts;
  for (int i = 0; i < kStreams; ++i)
    posts.push_back(std::make_unique<StreamingPost>(gateway->port(), "/v1/messages", kStreamRequest));
  for (auto& p : posts) EXPECT_TRUE(p->waitFor("data: start"));

  relay.answer(200, R"({"data":[]})");
  httplib::Client probe("127.0.0.1", gateway->port());
  probe.set_read_timeout(20, 0);
  auto res = probe.Get("/v1/models");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, R"({"data":[]})");

  relay.releasePiece();
  for (auto& p : posts) {
    EXPECT_EQ(p->finish(), 200);
    EXPECT_EQ(p->received(), "data: start\n\ndata: end\n\n");
  }
}

TEST_F(GatewayTest, TheRelayConnectionsOfABurstStayOpenForTheNextOne) {
  configure(relay.origin(), "");
  constexpr int kStreams = 16;
  auto burst = [&] {
    relay.stream({"data: start\n\n", "data: end\n\n"});
    std::vector<std::unique_ptr<StreamingPost>> posts;
    for (int i = 0; i < kStreams; ++i)
      posts.push_back(std::make_unique<StreamingPost>(gateway->port(), "/v1/messages", kStreamRequest));
    for (auto& p : posts) EXPECT_TRUE(p->waitFor("data: start"));
    relay.releasePiece();
    for (auto& p : posts) EXPECT_EQ(p->finish(), 200);
  };
  burst();
  // A quiet spell of single requests, each on a connection of its own (few:
  // the relay closes a connection after its fifth request, and one client
  // at a time is served by the same loop).
  relay.answer(200, R"({"data":[]})");
  for (int i = 0; i < 3; ++i) getOnNewConnection("/v1/models");
  // New connections go to the loop with the fewest: once the single ones
  // are closed, the burst is shared out evenly again, as the first was.
  ASSERT_TRUE(settles(0));
  burst();

  std::set<int> connections;
  for (const auto& r : relay.forwarded()) connections.insert(r.remotePort);
  EXPECT_EQ(connections.size(), static_cast<std::size_t>(kStreams))
      << "the gateway closed connections of the first burst and opened new ones for the second";
}

// Two streams at once each take a relay connection of their own: the
// second never waits behind the first.
TEST_F(GatewayTest, TwoStreamsAtOnceTakeARelayConnectionEach) {
  configure(relay.origin(), "");
  relay.stream({"data: start\n\n", "data: end\n\n"});
  StreamingPost first(gateway->port(), "/v1/messages", kStreamRequest);
  ASSERT_TRUE(first.waitFor("data: start"));
  StreamingPost second(gateway->port(), "/v1/messages", kStreamRequest);
  ASSERT_TRUE(second.waitFor("data: start"));
  relay.releasePiece();
  EXPECT_EQ(first.finish(), 200);
  EXPECT_EQ(second.finish(), 200);
  std::set<int> streamConnections;
  const auto requests = relay.forwarded();
  for (auto it = requests.end() - 2; it != requests.end(); ++it) streamConnections.insert(it->remotePort);
  EXPECT_EQ(streamConnections.size(), 2u) << "two streams at once shared one relay connection";
}

TEST_F(GatewayTest, ABrokenTransferEndsTheAnswerInsteadOfBecomingBadGateway) {
  // A head promising more body than comes, then the relay hangs up.
  RawUpstream upstream("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100\r\n\r\npartial", true);
  configure(upstream.origin(), "");
  StreamingPost post(gateway->port(), "/v1/messages", kStreamRequest);
  post.finish();
  EXPECT_EQ(post.received(), "partial");
}

// A client that reads only after a pause: far more than the sockets hold,
// so the gateway's writes stop part-way, the relay's transfer waits, and
// both resume once the client reads. Returns a failure text, or "".
std::string readLateThroughGateway(int gatewayPort, FakeRelay& relay) {
  std::string body;
  body.reserve(12u << 20);
  for (std::size_t i = 0; body.size() < (12u << 20); ++i) body += "piece " + std::to_string(i) + "\n";
  relay.answer(200, body, "text/plain");

  const SocketHandle s = openTcpSocket();
  if (!connectLoopback(s, gatewayPort)) return "cannot connect";
  if (!sendAll(s, "GET /v1/large HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")) return "cannot send";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::string received;
  char buffer[64 * 1024];
  // Until the gateway closes; a stalled answer ends the loop after 10 s.
  for (long n; readableWithin(s, std::chrono::seconds(10)) && (n = receiveSome(s, buffer, sizeof buffer)) > 0;) {
    received.append(buffer, static_cast<std::size_t>(n));
  }
  closeSocket(s);

  const auto headEnd = received.find("\r\n\r\n");
  if (headEnd == std::string::npos) return "no head: " + received.substr(0, 200);
  if (!received.starts_with("HTTP/1.1 200 ")) return "not a 200: " + received.substr(0, 200);
  if (received.substr(0, headEnd).find("Content-Length: " + std::to_string(body.size())) == std::string::npos) {
    return "no Content-Length of the body's size: " + received.substr(0, headEnd);
  }
  if (received.compare(headEnd + 4, std::string::npos, body) != 0) {
    return "received " + std::to_string(received.size() - headEnd - 4) + " of " + std::to_string(body.size()) +
           " body bytes";
  }
  return "";
}

TEST_F(GatewayTest, AClientThatReadsLateGetsALargeAnswerWhole) {
  configure(relay.origin(), "");
  EXPECT_EQ(readLateThroughGateway(gateway->port(), relay), "");
}

// The TLS library reads ahead: one read takes every record the socket
// holds, and records that the transfer did not take yet wait in the
// library, where the socket does not show them. A relay that sends many
// small records at once and then stays quiet must not leave the client
// without the events already received.
TEST_F(GatewayTest, EventsThatCameAsManySmallTlsRecordsAtOnceReachTheClientWhileTheStreamStaysOpen) {
  for (const std::size_t recordBytes : {1u, 7u, 100u}) {
    SCOPED_TRACE("TLS records of " + std::to_string(recordBytes) + " bytes");
    FakeRelay small(FakeRelay::kUpstream, recordBytes);
    configure(small.origin(), "");
    std::string burst;
    for (int i = 0; i < 300; ++i) burst += "event: tick\ndata: " + std::to_string(i) + "\n\n";
    small.stream({burst, "data: end\n\n"});
    StreamingPost post(gateway->port(), "/v1/messages", kStreamRequest);

    EXPECT_TRUE(post.waitFor("data: 299\n\n")) << "got " << post.received().size() << " of " << burst.size() << " bytes";
    EXPECT_EQ(small.piecesSent(), 1u);
    small.releasePiece();
    EXPECT_EQ(post.finish(), 200);
    EXPECT_EQ(post.received(), burst + "data: end\n\n");
  }
}

// The same when the client is slow and the relay's transfer pauses and
// resumes with records waiting in the TLS library.
TEST_F(GatewayTest, AClientThatReadsLateGetsAnAnswerOfSmallTlsRecordsWhole) {
  FakeRelay small(FakeRelay::kUpstream, 64);
  configure(small.origin(), "");
  EXPECT_EQ(readLateThroughGateway(gateway->port(), small), "");
}

}  // namespace
}  // namespace qv::testing
