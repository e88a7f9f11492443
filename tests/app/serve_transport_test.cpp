// The serve transport through the real executable: the secret, the loopback
// rule, operations over POST /api/<Operation>, events over GET /events.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <thread>

#include <httplib.h>

#include "testing/fake_server.h"
#include "testing/raw_http.h"
#include "testing/serve_process.h"
#include "testing/temp_home.h"

namespace qv::testing {
namespace {

// Gives every test its own home folder and its own running server process. The member order
// matters: home is declared before serve, so serve is destroyed first, while home still exists.
class ServeTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary folder is named and created before ServeProcess is constructed, because a
    // process takes over its environment when it starts.
    home.setEnv("TMPDIR", (home.path() / "tmp").string());
    std::filesystem::create_directories(home.path() / "tmp");
    serve = std::make_unique<ServeProcess>();
    // A fatal failure here makes GoogleTest skip the test body, so the tests can use serve without
    // checking it again.
    ASSERT_TRUE(serve->started()) << serve->output();
  }

  // Builds a new client per call, so no connection state passes from one request to the next and
  // the listener thread in DeliversEventsToOpenStreams has a client to itself. A read gives up
  // after 30 seconds.
  std::unique_ptr<httplib::Client> client() const {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", serve->port());
    c->set_read_timeout(30, 0);
    return c;
  }

  // An empty header list means "use this server's token". A list with any entry is sent as given,
  // so a test that wants a request without the token has to pass some other header, such as Host.
  httplib::Result call(const std::string& operation, const std::string& args, httplib::Headers headers = {}) {
    if (headers.empty()) headers = {{"X-Qorvane-Token", serve->token()}};
    return client()->Post("/api/" + operation, headers, args, "application/json");
  }

  TempHome home;
  std::unique_ptr<ServeProcess> serve;
};

TEST_F(ServeTransportTest, PrintsOneLoopbackURLWithAFreshSecret) {
  // regex_match has to cover the whole string, so text before or after the URL fails too. The
  // token must be exactly 64 lowercase hex digits.
  EXPECT_TRUE(std::regex_match(serve->url(), std::regex(R"(http://127\.0\.0\.1:\d+/\?token=[0-9a-f]{64})")))
      << serve->url();
  ServeProcess other;
  ASSERT_TRUE(other.started()) << other.output();
  EXPECT_NE(other.token(), serve->token());
}

TEST_F(ServeTransportTest, OperationsAndEventsNeedTheSecretThePageDoesNot) {
  // The first list holds only Host, which keeps call() from adding the token. The second puts "0"
  // before the real token, so a check that looked only for the token somewhere in the value would
  // wrongly let it in.
  for (const httplib::Headers& headers :
       {httplib::Headers{{"Host", "127.0.0.1"}}, httplib::Headers{{"X-Qorvane-Token", "0" + serve->token()}}}) {
    auto refused = call("GetAppVersion", "[]", headers);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
  }
  auto events = client()->Get("/events?token=wrong");
  ASSERT_TRUE(events);
  EXPECT_EQ(events->status, 401);

  auto byHeader = call("GetAppVersion", "[]");
  ASSERT_TRUE(byHeader);
  EXPECT_EQ(byHeader->status, 200);
  // Goes around call(), which would add the header; here the query is the only place that carries
  // the token.
  auto byQuery = client()->Post("/api/GetAppVersion?token=" + serve->token(), "[]", "application/json");
  ASSERT_TRUE(byQuery);
  EXPECT_EQ(byQuery->status, 200);

  auto page = client()->Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_TRUE(page->get_header_value("Content-Type").starts_with("text/html"));
  EXPECT_EQ(page->get_header_value("Referrer-Policy"), "no-referrer");
  // No token is sent, yet the answer is 404 and not 401: paths of the page are looked up without
  // asking for the secret.
  auto missing = client()->Get("/assets/none.js");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

TEST_F(ServeTransportTest, RefusesRequestsForOtherHostNames) {
  // The token is right, so the 403 can only come from the host name: knowing the secret does not
  // lift the host rule.
  auto api = call("GetAppVersion", "[]", {{"X-Qorvane-Token", serve->token()}, {"Host", "rebound.example.com"}});
  ASSERT_TRUE(api);
  EXPECT_EQ(api->status, 403);
  // The port in Host is the server's real one, which leaves the name as the only thing wrong. The
  // localhost request below has the same form and passes.
  auto page = client()->Get("/", {{"Host", "rebound.example.com:" + std::to_string(serve->port())}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 403);
  auto local = client()->Get("/", {{"Host", "localhost:" + std::to_string(serve->port())}});
  ASSERT_TRUE(local);
  EXPECT_EQ(local->status, 200);
}

TEST_F(ServeTransportTest, RunsOperationsAndTellsFailuresApart) {
  // An empty body means the text is not compared. The statuses separate an operation that ran and
  // failed (422, with its message as the body) from an unknown name (404) and from arguments that
  // do not parse or do not fit (400).
  struct Case {
    const char* operation;
    const char* args;
    int status;
    std::string body;
  } cases[] = {
      {"GetAppVersion", "[]", 200, R"("1.0.0")"},
      {"SelectAPIKey", R"(["sk-serve"])", 200, "null"},
      {"StartSelfUpdate", R"(["",""])", 422, "未配置新版下载地址"},
      {"NoSuchOperation", "[]", 404, ""},
      {"GetAppVersion", "[1]", 400, ""},
      {"SelectAPIKey", "{not json", 400, ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::string(tc.operation) + " " + tc.args);
    auto res = call(tc.operation, tc.args);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, tc.status);
    if (!tc.body.empty()) {
      EXPECT_EQ(res->body, tc.body);
    }
    if (tc.status != 200) {
      EXPECT_TRUE(res->get_header_value("Content-Type").starts_with("text/plain"));
    }
  }
  // The key chosen by the second case is still selected, although call() used a new connection
  // each time and the last case sent SelectAPIKey broken arguments. The selection therefore lives
  // in the server and a refused call leaves it alone.
  auto session = call("GetSession", "[]");
  ASSERT_TRUE(session);
  EXPECT_NE(session->body.find(R"("selected_key":"sk-serve")"), std::string::npos) << session->body;
}

TEST_F(ServeTransportTest, DeliversEventsToOpenStreams) {
  FakeServer download;
  download.reply("GET", "/update.exe", 200, std::string(4096, 'x'), "application/octet-stream");

  // The listener thread appends to received under mu and signals changed; waitFor reads it under
  // the same lock.
  std::mutex mu;
  std::condition_variable changed;
  std::string received;
  // Get returns only when the stream ends, so it needs a thread of its own. Returning true from
  // the callback keeps the stream being read.
  std::thread listener([&] {
    auto c = client();
    c->Get("/events?token=" + serve->token(), [&](const char* data, std::size_t n) {
      std::lock_guard lock(mu);
      received.append(data, n);
      changed.notify_all();
      return true;
    });
  });
  // Searches everything received so far, not just the newest piece. An event that came before the
  // wait, or one split over two reads, is still found. Gives up after 20 seconds.
  auto waitFor = [&](const std::string& needle) {
    std::unique_lock lock(mu);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return received.find(needle) != std::string::npos; });
  };

  // The update starts only after the stream has said it is open, otherwise its first events could
  // be sent before anybody listens. A line that begins with a colon is a comment in the event
  // stream format, not an event.
  ASSERT_TRUE(waitFor(": open")) << received;
  // A wrong checksum: the download reports its progress, then the update stops.
  auto res = call("StartSelfUpdate", R"([")" + download.origin() + R"(/update.exe","00"])");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 422);
  EXPECT_EQ(res->body, "安装包 SHA256 校验失败，已中止更新");
  EXPECT_TRUE(waitFor("event: update:progress\ndata: {")) << received;
  EXPECT_TRUE(waitFor("\"verifying\"")) << received;

  // Must come before the join: Get in the listener returns once the server is gone, while joining
  // first would wait on a stream that is still open.
  serve.reset();  // ends the stream
  listener.join();
}

TEST_F(ServeTransportTest, HostileRequestsAreAnsweredAtOnceWithFlatMemory) {
  constexpr std::size_t kMiB = 1024 * 1024;
  const std::string token = serve->token();
  // The body follows only if the head could be sent.
  auto chunked = [](RawSender& s, const std::string& head, std::size_t total) {
    if (s.send(head)) s.sendChunked(total);
  };
  // One connection's worth of raw bytes and the status codes expected back on it, in order. Raw
  // sockets are needed because an ordinary client would not produce most of these requests.
  struct Probe {
    const char* name;
    std::function<void(RawSender&)> send;
    std::vector<int> statuses;
  };
  const std::vector<Probe> probes = {
      {"100 MiB chunked body without the token",
       [&](RawSender& s) {
         chunked(s, "POST /api/GetAppVersion HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n",
                 100 * kMiB);
       },
       {401}},
      {"a chunked body past 8 MiB with the token",
       [&](RawSender& s) {
         chunked(s,
                 "POST /api/GetAppVersion HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Qorvane-Token: " + token +
                     "\r\nTransfer-Encoding: chunked\r\n\r\n",
                 16 * kMiB);
       },
       {413}},
      {"64 MiB header line",
       [](RawSender& s) {
         if (s.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: ")) s.sendRepeated("a", 64 * kMiB);
       },
       {431}},
      {"two Host headers",
       [](RawSender& s) { s.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\n\r\n"); }, {400}},
      {"absolute-form target for another host",
       [](RawSender& s) { s.send("GET http://evil.example/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"); }, {400}},
      {"pipelined requests",
       [&](RawSender& s) {
         // The body "[]" fills Content-Length 2 exactly, so the next byte already belongs to the
         // following GET. The three answers must keep the order of the requests, and "Connection:
         // close" on the last one lets the closed check below hold.
         s.send("POST /api/GetAppVersion HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Qorvane-Token: " + token +
                "\r\nContent-Length: 2\r\n\r\n[]GET /assets/none.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
       },
       {200, 404, 200}},
  };
  // Both baselines are taken before the first probe. The bodies and the header line offer up to
  // 100 + 16 + 64 = 180 MiB, while the limit below allows 24 * 1024 KiB = 24 MiB of growth, so
  // keeping either of the two largest would show.
  const std::size_t rssBefore = residentKiB(serve->pid());
  const std::size_t fdsBefore = openDescriptors(serve->pid());
  for (const auto& probe : probes) {
    SCOPED_TRACE(probe.name);
    const auto got = rawExchange(serve->port(), probe.send, std::chrono::seconds(20));
    EXPECT_EQ(got.statuses(), probe.statuses) << got.received.substr(0, 300);
    EXPECT_TRUE(got.closed);
    // Tighter than the 20 seconds rawExchange may take, so an answer that comes only after a long
    // wait fails as well.
    EXPECT_LT(got.elapsed, std::chrono::seconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // lingering closes end
  // Only the 8 MiB a token holder may send is ever held.
  EXPECT_LT(residentKiB(serve->pid()), rssBefore + 24 * 1024);
  // Allows one descriptor more than before; a connection left open by several probes would exceed
  // that.
  EXPECT_LE(openDescriptors(serve->pid()), fdsBefore + 1);
  EXPECT_TRUE(serve->running());
}

TEST_F(ServeTransportTest, ASecondCopyKeepsWorking) {
  ServeProcess second;
  ASSERT_TRUE(second.started()) << second.output();
  // client() is tied to the port of the fixture's server, so the second process needs a client
  // built by hand.
  auto c = std::make_unique<httplib::Client>("127.0.0.1", second.port());
  auto res = c->Post("/api/GetAppVersion", {{"X-Qorvane-Token", second.token()}}, "[]", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, R"("1.0.0")");
  EXPECT_TRUE(second.running());
  EXPECT_TRUE(serve->running());
  // Whichever copy holds the gateway's port, the other said nothing about it.
  EXPECT_EQ(second.output(), second.url() + "\n");
}

}  // namespace
}  // namespace qv::testing
