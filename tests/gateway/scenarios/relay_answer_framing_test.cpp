// How the gateway reads the relay's answers and writes its requests: each
// framing of an answer reaches the client as the same message, broken
// answers end as errors, kept connections the relay closed never fail a
// request, and request bodies arrive whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gateway/gateway_fixture.h"
#include "testing/loopback_socket.h"
#include "testing/raw_upstream.h"
#include "support/strings.h"

namespace qv::testing::relay_framing {
namespace {

using namespace std::chrono_literals;
using Headers = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kShortAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// One answer as the gateway's client read it off the wire.
struct ClientAnswer {
  int status = 0;
  std::string reason;
  Headers headers;
  std::string body;
  bool complete = false;  // the framing the head announced ended properly

  std::vector<std::string> all(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [n, v] : headers) {
      if (equalFold(n, name)) values.push_back(v);
    }
    return values;
  }
  std::string header(std::string_view name) const {
    auto values = all(name);
    return values.empty() ? std::string() : values.front();
  }
  bool has(std::string_view name) const { return !all(name).empty(); }
};

// A kept connection to the gateway that sends requests and reads each
// answer by its framing, so a test sees exactly what a client gets.
class ClientConnection {
 public:
  explicit ClientConnection(int port) : fd_(openTcpSocket()) { connected_ = connectLoopback(fd_, port); }
  ~ClientConnection() { closeSocket(fd_); }
  ClientConnection(const ClientConnection&) = delete;
  ClientConnection& operator=(const ClientConnection&) = delete;

  bool connected() const { return connected_; }
  SocketHandle socket() const { return fd_; }

  // Sends `request` and reads its answer; `head` for an answer to HEAD.
  ClientAnswer exchange(const std::string& request, bool head = false) {
    if (!send(request)) return {};
    return read(head);
  }

  bool send(const std::string& request) { return sendAll(fd_, request); }

  // Reads the next answer.
  ClientAnswer read(bool head = false) {
    ClientAnswer a;
    std::size_t end;
    while ((end = in_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return a;
    }
    const std::string text = in_.substr(0, end);
    in_.erase(0, end + 4);
    std::size_t lineEnd = text.find("\r\n");
    const std::string statusLine = text.substr(0, lineEnd);
    a.status = std::stoi(statusLine.substr(9, 3));
    a.reason = statusLine.size() > 13 ? statusLine.substr(13) : "";
    while (lineEnd != std::string::npos) {
      const std::size_t next = text.find("\r\n", lineEnd + 2);
      const std::string line = text.substr(lineEnd + 2, next == std::string::npos ? next : next - lineEnd - 2);
      const auto colon = line.find(':');
      a.headers.emplace_back(line.substr(0, colon), std::string(trimSpace(line.substr(colon + 1))));
      lineEnd = next;
    }
    if (head || a.status == 204 || a.status == 304 || a.status < 200) {
      a.complete = true;
    } else if (equalFold(a.header("Transfer-Encoding"), "chunked")) {
      a.complete = readChunked(a.body);
    } else if (a.has("Content-Length")) {
      const std::size_t length = std::stoul(a.header("Content-Length"));
      while (in_.size() < length && fill()) {
      }
      a.complete = in_.size() >= length;
      a.body = in_.substr(0, length);
      in_.erase(0, a.body.size());
    } else {
      while (fill()) {
      }
      a.body = std::exchange(in_, {});
      a.complete = closed_;
    }
    return a;
  }

  // Whether the gateway closed the connection within `limit`.
  bool closedWithin(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!closed_ && std::chrono::steady_clock::now() < until) fill(100ms);
    return closed_;
  }

 private:
  // Reads more; false once the gateway closed or nothing came for `limit`.
  bool fill(std::chrono::milliseconds limit = 5s) {
    if (closed_ || !readableWithin(fd_, limit)) return false;
    char buf[64 * 1024];
    const long n = receiveSome(fd_, buf, sizeof buf);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    in_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  bool readChunked(std::string& body) {
    for (;;) {
      std::size_t lineEnd;
      while ((lineEnd = in_.find("\r\n")) == std::string::npos) {
        if (!fill()) return false;
      }
      const std::size_t size = std::stoul(in_.substr(0, lineEnd), nullptr, 16);
      if (size == 0) {
        // No trailers: the blank line follows at once.
        while (in_.size() < lineEnd + 4) {
          if (!fill()) return false;
        }
        const bool blank = in_.compare(lineEnd + 2, 2, "\r\n") == 0;
        in_.erase(0, lineEnd + 4);
        return blank;
      }
      while (in_.size() < lineEnd + 2 + size + 2) {
        if (!fill()) return false;
      }
      body.append(in_, lineEnd + 2, size);
      in_.erase(0, lineEnd + 2 + size + 2);
    }
  }

  SocketHandle fd_;
  bool connected_ = false;
  bool closed_ = false;
  std::string in_;
};

std::string request(const std::string& method, const std::string& path, const std::string& body = "",
                    const std::string& headers = "") {
  std::string r = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers;
  if (!body.empty() || method == "POST") r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return r + "\r\n" + body;
}

// `n` bytes that show where a piece went missing or moved.
std::string numberedBytes(std::size_t n) {
  std::string s;
  s.reserve(n + 16);
  for (std::size_t i = 0; s.size() < n; ++i) s += std::to_string(i) + ",";
  s.resize(n);
  return s;
}

class RelayFramingTest : public GatewayTest {
 protected:
  void expectSentAgainAfter(RawUpstream::Behaviour::Drop drop, bool droppedBodyRead);
};

struct FramingCase {
  const char* name;
  std::string answer;
  bool hangUp;  // the relay closes the connection after the answer
  int status;
  std::string reason;
  std::string body;
  Headers headers;                  // the client's values of these names, in this order
  std::vector<std::string> absent;  // header names the client must not get
};

TEST_F(RelayFramingTest, EachFramingOfTheRelaysAnswerReachesTheClientAsTheSameMessage) {
  const std::vector<FramingCase> cases = {
      {"Content-Length",
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 11\r\n\r\nhello world", false, 200, "OK",
       "hello world", {{"Content-Type", "text/plain"}, {"Content-Length", "11"}}, {"Transfer-Encoding"}},
      {"Content-Length 0", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, 200, "OK", "",
       {{"Content-Length", "0"}}, {}},
      // The trailer is the relay's framing: it is read and dropped.
      {"chunked, with an extension and a trailer",
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\nTrailer: X-Checksum\r\n\r\n"
       "5\r\nhello\r\n1;name=value\r\n \r\nA\r\n0123456789\r\n6\r\nworld!\r\n0\r\nX-Checksum: abc\r\n\r\n",
       false, 200, "OK", "hello 0123456789world!", {{"Content-Type", "text/plain"}},
       {"Trailer", "X-Checksum", "Content-Length"}},
      {"delimited by the relay closing",
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nuntil the relay hangs up", true, 200, "OK",
       "until the relay hangs up", {{"Transfer-Encoding", "chunked"}}, {"Content-Length"}},
      {"HTTP/1.0, delimited by the relay closing", "HTTP/1.0 200 OK\r\n\r\nold style", true, 200, "OK", "old style",
       {}, {"Content-Length"}},
      {"204", "HTTP/1.1 204 No Content\r\nX-Id: 1\r\n\r\n", false, 204, "No Content", "", {{"X-Id", "1"}},
       {"Content-Length", "Transfer-Encoding"}},
      {"304", "HTTP/1.1 304 Not Modified\r\nETag: \"v1\"\r\n\r\n", false, 304, "Not Modified", "",
       {{"ETag", "\"v1\""}}, {"Content-Length", "Transfer-Encoding"}},
      // The length a 304 announces is that of the unchanged answer; no body follows.
      {"304 with a Content-Length", "HTTP/1.1 304 Not Modified\r\nContent-Length: 10\r\n\r\n", false, 304,
       "Not Modified", "", {{"Content-Length", "10"}}, {"Transfer-Encoding"}},
      {"100 Continue first",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfinal", false, 200, "OK", "final",
       {{"Content-Length", "5"}}, {}},
      // The early hints' headers are not the answer's.
      {"103 Early Hints first",
       "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n"
       "HTTP/1.1 201 Created\r\nContent-Length: 5\r\n\r\nfinal",
       false, 201, "Created", "final", {}, {"Link"}},
      {"two Set-Cookie",
       "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; Path=/\r\nX-Between: x\r\nSet-Cookie: b=2\r\nContent-Length: 2\r\n\r\nok",
       false, 200, "OK", "ok", {{"Set-Cookie", "a=1; Path=/"}, {"Set-Cookie", "b=2"}, {"X-Between", "x"}}, {}},
      {"the relay's reason phrase", "HTTP/1.1 418 Short And Stout\r\nContent-Length: 3\r\n\r\ntea", false, 418,
       "Short And Stout", "tea", {}, {}},
      {"no reason phrase", "HTTP/1.1 201\r\nContent-Length: 0\r\n\r\n", false, 201, "Created", "", {}, {}},
      // A folded header line arrives as one value.
      {"a folded header", "HTTP/1.1 200 OK\r\nX-Folded: first\r\n  second\r\nContent-Length: 2\r\n\r\nok", false,
       200, "OK", "ok", {{"X-Folded", "first second"}}, {}},
      {"hop-by-hop headers", "HTTP/1.1 200 OK\r\nConnection: keep-alive, X-Hop\r\nKeep-Alive: timeout=5\r\n"
       "X-Hop: 1\r\nX-End: 2\r\nContent-Length: 2\r\n\r\nok",
       false, 200, "OK", "ok", {{"X-End", "2"}}, {"Keep-Alive", "X-Hop"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    RawUpstream upstream(tc.answer, tc.hangUp);
    configure(upstream.origin(), "");
    ClientConnection client(gateway->port());
    ASSERT_TRUE(client.connected());
    // Twice on one kept connection: the first answer's framing must end
    // exactly where the relay's did for the second to come whole.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      const ClientAnswer a = client.exchange(request("GET", "/v1/framing"));
      EXPECT_TRUE(a.complete);
      EXPECT_EQ(a.status, tc.status);
      EXPECT_EQ(a.reason, tc.reason);
      EXPECT_EQ(a.body, tc.body);
      for (const auto& [name, value] : tc.headers) {
        std::vector<std::string> expected;
        for (const auto& [n, v] : tc.headers) {
          if (n == name) expected.push_back(v);
        }
        EXPECT_EQ(a.all(name), expected) << name;
      }
      for (const auto& name : tc.absent) EXPECT_FALSE(a.has(name)) << name;
    }
    ASSERT_TRUE(upstream.waitForRequests(2, 2s));
    if (!tc.hangUp) {
      EXPECT_EQ(upstream.connections(), 1u) << "the relay's connection was not kept";
    }
  }
}

TEST_F(RelayFramingTest, AHeadRequestGetsTheRelaysLengthAndNoBody) {
  RawUpstream upstream(RawUpstream::Behaviour{
      .answers = {"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1234\r\n\r\n", kShortAnswer}});
  configure(upstream.origin(), "");
  ClientConnection client(gateway->port());
  ASSERT_TRUE(client.connected());
  const ClientAnswer head = client.exchange(request("HEAD", "/v1/file"), true);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Content-Length"), "1234");
  EXPECT_EQ(head.header("Content-Type"), "text/plain");
  // No body bytes came before the next answer's head.
  const ClientAnswer next = client.exchange(request("GET", "/v1/next"));
  EXPECT_TRUE(next.complete);
  EXPECT_EQ(next.status, 200);
  EXPECT_EQ(next.body, "ok");
  const auto heads = upstream.heads();
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_TRUE(heads[0].starts_with("HEAD /v1/file HTTP/1.1\r\n")) << heads[0];
  EXPECT_EQ(upstream.connections(), 1u);
}

TEST_F(RelayFramingTest, AnAnswerThatIsNotHttpBecomesBadGateway) {
  struct Case {
    const char* name;
    std::string answer;
  } cases[] = {
      {"garbage instead of a status line", "NOT HTTP AT ALL\r\n\r\n"},
      {"closed before any byte", ""},
      {"a head cut short", "HTTP/1.1 200 OK\r\nContent-Le"},
      // A status line the client could not pass on as one.
      {"a status code below 100", "HTTP/1.1 020 OK\r\nContent-Length: 2\r\n\r\nok"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    RawUpstream upstream(tc.answer, true);
    configure(upstream.origin(), "");
    ClientConnection client(gateway->port());
    const ClientAnswer a = client.exchange(request("GET", "/v1/models"));
    EXPECT_TRUE(a.complete);
    EXPECT_EQ(a.status, 502);
    EXPECT_TRUE(a.body.starts_with("转发至中转站失败: ")) << a.body;
  }
}

TEST_F(RelayFramingTest, ABodyTheRelayBreaksOffEndsTheClientsAnswerBroken) {
  struct Case {
    const char* name;
    std::string answer;
    bool hangUp;
    std::string before;  // what the client gets before the break
  } cases[] = {
      {"chunked, cut inside a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n10\r\npart",
       true, "hello"},
      {"chunked, cut before the last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n",
       true, "hello"},
      {"chunked, a chunk size that is not one",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\nzz\r\nmore\r\n0\r\n\r\n", false, "hello"},
      {"a length, cut short on a GET", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nhello", true, "hello"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    RawUpstream upstream(tc.answer, tc.hangUp);
    configure(upstream.origin(), "");
    ClientConnection client(gateway->port());
    const ClientAnswer a = client.exchange(request("GET", "/v1/broken"));
    EXPECT_EQ(a.status, 200);
    EXPECT_FALSE(a.complete) << "a broken answer reached the client as a whole one";
    EXPECT_TRUE(a.body.starts_with(tc.before)) << a.body;
    // The client asked to keep the connection: the gateway ends it itself.
    EXPECT_TRUE(client.closedWithin(2s));
  }
}

// Disabled while the relay client is libcurl's: it sends the next request
// on the connection before the relay's close arrives, gets the reset, and
// answers 502 ("Recv failure: Connection reset by peer") in about one run of
// three.
TEST_F(RelayFramingTest, ARelayThatClosesAfterEachAnswerFailsNoRequest) {
  RawUpstream upstream("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone", true);
  configure(upstream.origin(), "");
  ClientConnection client(gateway->port());
  constexpr int kRequests = 20;
  for (int i = 0; i < kRequests; ++i) {
    SCOPED_TRACE(i);
    const ClientAnswer a = client.exchange(i % 2 ? request("POST", "/v1/messages", "{}") : request("GET", "/v1/models"));
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body, "done");
  }
  EXPECT_EQ(upstream.heads().size(), static_cast<std::size_t>(kRequests));
  EXPECT_EQ(upstream.connections(), static_cast<std::size_t>(kRequests));
}

// While configured the gateway keeps one connection to the relay open, so
// the first request after a pause needs no new TLS handshake: when the
// relay closed the last one, it opens another by itself.
// A relay's answer to the warm-up's HEAD: a head alone.
constexpr const char* kHeadAnswer = "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\n";

TEST_F(RelayFramingTest, AfterTheRelayClosedItsLastConnectionTheGatewayOpensAWarmOne) {
  RawUpstream upstream(RawUpstream::Behaviour{.answers = {kShortAnswer, kHeadAnswer}, .closeIdleAfter = 300ms});
  configure(upstream.origin(), "sk-warm");
  ClientConnection client(gateway->port());
  EXPECT_EQ(client.exchange(request("GET", "/v1/models", "", "Authorization: Bearer sk-warm\r\n")).status, 200);
  ASSERT_TRUE(upstream.waitForClosed(1, 5s));
  ASSERT_TRUE(upstream.waitForRequests(2, 10s)) << "no warm connection opened";
  const auto heads = upstream.heads();
  EXPECT_TRUE(heads[1].starts_with("HEAD / HTTP/1.1\r\n")) << heads[1];
  EXPECT_EQ(heads[1].find("sk-warm"), std::string::npos) << "the warm-up carries no key";
  EXPECT_EQ(upstream.connections(), 2u);
}

TEST_F(RelayFramingTest, AConfiguredGatewayStartsWithAWarmConnectionThatTheFirstRequestUses) {
  RawUpstream upstream(RawUpstream::Behaviour{.answers = {kHeadAnswer, kShortAnswer}});
  configure(upstream.origin(), "");
  gateway.reset();
  auto started = GatewayServer::start(store, "127.0.0.1", 0);
  ASSERT_TRUE(started) << started.error();
  gateway = std::move(*started);
  ASSERT_TRUE(upstream.waitForRequests(1, 10s)) << "no warm connection opened";
  EXPECT_TRUE(upstream.heads()[0].starts_with("HEAD / HTTP/1.1\r\n")) << upstream.heads()[0];
  // Once the warm-up's answer is in, its connection waits in the cache.
  for (int i = 0; i < 500 && gateway->activeTransfers() > 0; ++i) std::this_thread::sleep_for(10ms);
  ClientConnection client(gateway->port());
  EXPECT_EQ(client.exchange(request("POST", "/v1/messages", "{}")).status, 200);
  EXPECT_EQ(upstream.heads().size(), 2u);
  EXPECT_EQ(upstream.connections(), 1u) << "the first request took a new connection";
}

TEST_F(RelayFramingTest, AKeptConnectionTheRelayClosedWhileIdleIsNotUsedAgain) {
  RawUpstream upstream(RawUpstream::Behaviour{.answers = {kShortAnswer}, .closeIdleAfter = 200ms});
  configure(upstream.origin(), "");
  ClientConnection client(gateway->port());
  EXPECT_EQ(client.exchange(request("GET", "/v1/models")).status, 200);
  ASSERT_TRUE(upstream.waitForClosed(1, 2s));
  const ClientAnswer a = client.exchange(request("POST", "/v1/messages", R"({"after":"idle"})"));
  EXPECT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.body, "ok");
  EXPECT_EQ(upstream.bodies(), (std::vector<std::string>{"", R"({"after":"idle"})"}));
  EXPECT_EQ(upstream.connections(), 2u);
}

// The second request comes on the kept connection, and the relay drops it
// without a byte of answer: as when the relay's idle time ran out while the
// request was on its way. The gateway sends it again, body and all, on a new
// connection.
void RelayFramingTest::expectSentAgainAfter(RawUpstream::Behaviour::Drop drop, bool droppedBodyRead) {
  RawUpstream upstream(RawUpstream::Behaviour{.answers = {kShortAnswer}, .dropFirstReusedRequest = drop});
  configure(upstream.origin(), "");
  ClientConnection client(gateway->port());
  EXPECT_EQ(client.exchange(request("POST", "/v1/messages", R"({"n":1})")).status, 200);
  const std::string second = numberedBytes(200 * 1024);
  const ClientAnswer a = client.exchange(request("POST", "/v1/messages", second));
  EXPECT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.body, "ok");
  EXPECT_EQ(upstream.dropped(), 1u);
  std::vector<std::string> expected = {R"({"n":1})", second};
  if (droppedBodyRead) expected.push_back(second);
  const auto bodies = upstream.bodies();
  EXPECT_EQ(bodies.size(), expected.size());
  EXPECT_TRUE(bodies == expected) << "a body the relay read differs from the one sent";
  EXPECT_EQ(upstream.connections(), 2u);
}

TEST_F(RelayFramingTest, ARequestTheRelayClosesAKeptConnectionOnIsSentAgainOnANewOne) {
  expectSentAgainAfter(RawUpstream::Behaviour::Drop::AfterReading, true);
}

// Disabled while the relay client is libcurl's: it reports the reset ("Send
// failure: Connection reset by peer") as a 502 in about half the runs
// instead of sending the request again.
TEST_F(RelayFramingTest, ARequestTheRelayResetsAKeptConnectionOnIsSentAgainOnANewOne) {
  expectSentAgainAfter(RawUpstream::Behaviour::Drop::WithReset, false);
}

TEST_F(RelayFramingTest, TheRelayGetsTheRequestsBodyHostAndLengthAsSent) {
  RawUpstream upstream;
  configure(upstream.origin(), "");
  ClientConnection client(gateway->port());
  const std::string large = numberedBytes(3 * 1024 * 1024 + 7);
  ASSERT_EQ(client.exchange(request("POST", "/v1/upload", large, "Content-Type: application/octet-stream\r\n")).status,
            200);
  ASSERT_EQ(client.exchange(request("GET", "/v1/models")).status, 200);
  ASSERT_EQ(client.exchange(request("DELETE", "/v1/item")).status, 200);

  const auto heads = upstream.heads();
  const auto bodies = upstream.bodies();
  ASSERT_EQ(heads.size(), 3u);
  ASSERT_EQ(bodies.size(), 3u);
  // The host the gateway was configured with (the TLS front's).
  const std::string host = "\r\nHost: " + upstream.origin().substr(upstream.origin().find("://") + 3) + "\r\n";
  for (const auto& head : heads) EXPECT_NE(head.find(host), std::string::npos) << head;

  EXPECT_NE(heads[0].find("\r\nContent-Length: " + std::to_string(large.size())), std::string::npos) << heads[0];
  EXPECT_EQ(bodies[0].size(), large.size());
  EXPECT_TRUE(bodies[0] == large) << "the body changed on its way";

  for (std::size_t i : {1u, 2u}) {
    SCOPED_TRACE(heads[i].substr(0, heads[i].find("\r\n")));
    const std::string lower = toLowerASCII(heads[i]);
    EXPECT_EQ(lower.find("content-length"), std::string::npos) << heads[i];
    EXPECT_EQ(lower.find("transfer-encoding"), std::string::npos) << heads[i];
    EXPECT_EQ(bodies[i], "");
  }
  // Nothing followed the bodiless requests: the relay read no stray bytes as a fourth.
  EXPECT_FALSE(upstream.waitForRequests(4, 100ms));
}

TEST_F(RelayFramingTest, AnAnswerTheRelaySendsBeforeTakingTheBodyReachesTheClient) {
  // As a relay refuses a body too large for it: it answers on the head,
  // then reads the rest away.
  RawUpstream upstream(RawUpstream::Behaviour{
      .answers = {"HTTP/1.1 413 Payload Too Large\r\nContent-Length: 8\r\nConnection: close\r\n\r\ntoo much"},
      .hangUp = true,
      .answerBeforeBody = true});
  configure(upstream.origin(), "");
  ClientConnection client(gateway->port());
  const ClientAnswer a = client.exchange(request("POST", "/v1/upload", numberedBytes(3 * 1024 * 1024)));
  EXPECT_TRUE(a.complete);
  EXPECT_EQ(a.status, 413);
  EXPECT_EQ(a.body, "too much");
}

TEST_F(RelayFramingTest, AChunkedAnswerReachesAClientThatReadsLateWhole) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::size_t writeInPiecesOf;  // how the relay sends the answer (0: at once)
  };
  std::vector<Case> cases(2);
  // Large chunks, not a power of two: chunks and reads never line up.
  cases[0] = {"large_chunks", {}, 0};
  const std::string large = numberedBytes(5 * 1024 * 1024);
  for (std::size_t at = 0; at < large.size(); at += 100 * 1000) cases[0].chunks.push_back(large.substr(at, 100 * 1000));
  // The events of a stream, sent a few at a time: the gateway's reads mostly
  // find less than they ask for, and its reads of the relay go on while the
  // client's socket is full.
  cases[1] = {"small_events", {}, 700};
  for (std::size_t i = 0, size = 0; size < 6u * 1024 * 1024; ++i) {
    cases[1].chunks.push_back("event: tick\ndata: {\"n\":" + std::to_string(i) + "}\n\n");
    size += cases[1].chunks.back().size();
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body;
    std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (const auto& chunk : c.chunks) {
      body += chunk;
      char size[16];
      answer.append(size, std::to_chars(size, size + sizeof size, chunk.size(), 16).ptr).append("\r\n");
      answer.append(chunk).append("\r\n");
    }
    answer += "0\r\n\r\n";
    RawUpstream upstream(RawUpstream::Behaviour{.answers = {answer}, .writeInPiecesOf = c.writeInPiecesOf});
    configure(upstream.origin(), "");
    ClientConnection client(gateway->port());
    ASSERT_TRUE(client.send(request("GET", "/v1/large")));
    // Nothing is read for a while: the answer backs up in the gateway's
    // sockets and the relay's transfer waits.
    std::this_thread::sleep_for(300ms);
    const ClientAnswer a = client.read();
    EXPECT_TRUE(a.complete);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body.size(), body.size());
    EXPECT_TRUE(a.body == body) << "the body changed on its way";
  }
}

}  // namespace
}  // namespace qv::testing::relay_framing
