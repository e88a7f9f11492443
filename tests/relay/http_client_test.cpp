// The relay's HTTP client against a real loopback server: connection reuse,
// concurrent exchanges, redirects, and what counts as a failure to send
// versus a failure to read.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <thread>

#include "relay/http_client.h"
#include "testing/fake_server.h"
#include "testing/raw_upstream.h"

namespace qv::testing {
namespace {

using namespace std::chrono_literals;

// Exercises HttpClient::send over loopback connections, with servers and a client created inside
// each test and the time limit passed to the client's constructor. A call can end in three ways:
// an error when no acceptable answer arrives, an answer with status and body, or an answer whose
// readError says that the body broke off. Slow handlers separate the first from the last, and the
// servers' request records show what was sent, repeated or held back. This helper builds the plain
// GET that many of the tests start from.
HttpRequest get(const std::string& url) { return HttpRequest{.method = "GET", .url = url}; }

TEST(HttpClientTest, ReusesTheConnectionBetweenExchanges) {
  FakeServer server;
  // Answers with the client's own port number. Two equal answers mean that both requests came over
  // the same TCP connection, since a second connection open beside the first would have another
  // port.
  server.server().Get("/port", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(std::to_string(req.remote_port), "text/plain");
  });
  HttpClient client(20s);
  auto first = client.send(get(server.origin() + "/port"));
  auto second = client.send(get(server.origin() + "/port"));
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(first->body, second->body);
}

TEST(HttpClientTest, ConcurrentExchangesEachGetTheirOwnAnswer) {
  FakeServer server;
  server.server().Get(R"(/echo/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.matches[1].str(), "text/plain");
  });
  // One client is shared by all six threads, so its connections are used by several exchanges at
  // the same time.
  HttpClient client(20s);
  std::vector<std::thread> threads;
  std::vector<std::string> answers(6);
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 10; ++round) {
        // Each thread asks for its own number, so an answer handed to the wrong caller shows up as
        // a different body.
        auto r = client.send(get(server.origin() + "/echo/" + std::to_string(i)));
        if (!r) answers[i] = r.error();
        else if (r->body != std::to_string(i)) answers[i] = "wrong answer " + r->body;
      }
      // "ok" is written only after ten rounds without a recorded problem. A thread that never got
      // here would leave an empty text, which fails the comparison too.
      if (answers[i].empty()) answers[i] = "ok";
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& a : answers) EXPECT_EQ(a, "ok");
}

TEST(HttpClientTest, FollowsRedirectsAndSendsMethodBodyAndHeaders) {
  FakeServer server;
  // The location has no host, so the client must resolve it against the server it just asked.
  server.server().Get("/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new"); });
  server.reply("GET", "/new", 200, "arrived");
  server.reply("PUT", "/put", 201, "put");
  HttpClient client(20s);
  auto moved = client.send(get(server.origin() + "/old"));
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->status, 200);
  EXPECT_EQ(moved->body, "arrived");

  auto put = client.send({.method = "PUT", .url = server.origin() + "/put", .headers = {{"X-A", "1"}}, .body = "{}"});
  ASSERT_TRUE(put) << put.error();
  EXPECT_EQ(put->status, 201);
  // The two GET requests of the redirect are recorded first, so the PUT is the last entry.
  auto req = server.requests().back();
  EXPECT_EQ(req.method, "PUT");
  EXPECT_EQ(req.body, "{}");
  EXPECT_EQ(req.header("X-A"), "1");
}

TEST(HttpClientTest, NoAnswerWithinTheLimitIsAFailureToSend) {
  FakeServer server;
  server.server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
    // The handler sends nothing until it returns, so at the 200 ms limit not even a status line
    // has arrived. That makes it a failure to send and not a partial answer.
    std::this_thread::sleep_for(1500ms);
    res.set_content("late", "text/plain");
  });
  HttpClient client(200ms);
  auto r = client.send({.method = "GET", .url = server.origin() + "/slow", .headers = {{"Authorization", "Bearer sk-xyz"}}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("timed out"), std::string::npos) << r.error();
  // The header was part of the request, but its value must not be repeated in the error.
  EXPECT_EQ(r.error().find("sk-xyz"), std::string::npos);
}

TEST(HttpClientTest, ABodyThatStallsWithinTheLimitIsAFailureToRead) {
  FakeServer server;
  server.server().Get("/stall", [](const httplib::Request&, httplib::Response& res) {
    // Not a type the server compresses, so the first piece goes out at once.
    res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
      // The first call delivers 8 bytes at once, so the status and part of the body arrive in
      // time. The next call sleeps 1500 ms, well past the 300 ms limit.
      if (offset == 0) {
        sink.write("{\"part\":", 8);
        return true;
      }
      std::this_thread::sleep_for(1500ms);
      sink.done();
      return true;
    });
  });
  HttpClient client(300ms);
  auto r = client.send(get(server.origin() + "/stall"));
  // The result counts as success although the body is incomplete: status 200 and the 8 bytes are
  // kept. A caller has to look at readError before it uses the body.
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "{\"part\":");
  EXPECT_NE(r->readError.find("timed out"), std::string::npos) << r->readError;
}

TEST(HttpClientTest, RefusesOtherSchemes) {
  HttpClient client(20s);
  auto r = client.send(get("file:///etc/passwd"));
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
}

// A request that changes something is never turned into another request:
// 307 and 308 repeat it whole, the other redirects fail without a resend.
TEST(HttpClientTest, RedirectsOfRequestsThatChangeSomething) {
  // GET is followed for each status in the table, 300 included. For POST, PUT and DELETE the
  // follows column is true only with 307 and 308.
  struct Case {
    std::string method;
    int status;
    bool follows;
  } cases[] = {
      {"GET", 301, true},   {"GET", 302, true},   {"GET", 303, true},   {"GET", 307, true},
      {"GET", 300, true},   {"POST", 301, false}, {"POST", 302, false}, {"POST", 303, false},
      {"PUT", 301, false},  {"PUT", 302, false},  {"DELETE", 303, false}, {"POST", 307, true},
      {"PUT", 308, true},   {"DELETE", 307, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + std::to_string(c.status));
    // A new server for each row keeps the request counts apart: two recorded requests mean the
    // original and its repeat, one means that the redirect was not followed.
    FakeServer server;
    const int status = c.status;
    auto moved = [status](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_header("Location", "/new");
    };
    auto arrived = [](const httplib::Request&, httplib::Response& res) { res.set_content("arrived", "text/plain"); };
    server.server().Get("/old", moved).Post("/old", moved).Put("/old", moved).Delete("/old", moved);
    server.server().Get("/new", arrived).Post("/new", arrived).Put("/new", arrived).Delete("/new", arrived);
    HttpClient client(20s);
    const std::optional<std::string> body =
        c.method == "GET" ? std::nullopt : std::optional<std::string>(R"({"code":"X"})");
    auto r = client.send({.method = c.method, .url = server.origin() + "/old", .body = body});
    const auto requests = server.requests();
    if (c.follows) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->body, "arrived");
      ASSERT_EQ(requests.size(), 2u);
      EXPECT_EQ(requests[1].method, c.method);
      // The repeat must carry the same body as the original, and for a GET both are empty.
      EXPECT_EQ(requests[1].body, body.value_or(""));
    } else {
      ASSERT_FALSE(r);
      // The error names the redirect's status, so the caller can see why there was no answer.
      EXPECT_NE(r.error().find("HTTP " + std::to_string(c.status)), std::string::npos) << r.error();
      EXPECT_EQ(requests.size(), 1u);
    }
  }
}

TEST(HttpClientTest, AFailureAfterAnyRedirectIsAFailureToSend) {
  // Takes a port that was just in use and is released when the inner server is destroyed, so
  // connecting to it should fail.
  int closedPort = 0;
  {
    FakeServer gone;
    closedPort = gone.port();
  }
  // For each of these statuses send itself must fail; handing the 3xx answer back as a result
  // would not pass. The list includes 304, 305 and 306, which also carry a Location here.
  for (int status : {300, 301, 304, 305, 306, 307}) {
    SCOPED_TRACE(status);
    FakeServer server;
    server.server().Get("/old", [&](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_header("Location", "http://127.0.0.1:" + std::to_string(closedPort) + "/x");
    });
    HttpClient client(20s);
    auto r = client.send(get(server.origin() + "/old"));
    EXPECT_FALSE(r);
  }
}

TEST(HttpClientTest, CredentialsStayWithTheirOrigin) {
  // Both servers run on the loopback host and differ only in their port, which is enough to make
  // them different origins. Authorization is dropped on the way to the second one, while Accept
  // goes along. This server is declared first so that it outlives the handler that refers to it.
  FakeServer elsewhere;
  elsewhere.reply("GET", "/new", 200, "arrived");
  FakeServer server;
  server.server().Get("/old", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(elsewhere.origin() + "/new");
  });
  HttpClient client(20s);
  auto r = client.send({.method = "GET", .url = server.origin() + "/old",
                        .headers = {{"Authorization", "Bearer sk-secret"}, {"Accept", "application/json"}}});
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(elsewhere.requests().size(), 1u);
  EXPECT_FALSE(elsewhere.requests()[0].hasHeader("Authorization"));
  EXPECT_EQ(elsewhere.requests()[0].header("Accept"), "application/json");
}

TEST(HttpClientTest, HeaderValuesThatWouldBreakTheLineAreNeverSent) {
  FakeServer server;
  server.reply("GET", "/x", 200, "ok");
  HttpClient client(20s);
  // Covers CR LF, LF alone, CR alone and a NUL byte. The last text needs its explicit length of 6,
  // because building it from a plain literal would stop at the NUL and leave "sk-a".
  for (const std::string& value : std::vector<std::string>{"sk-a\r\nX-Evil: 1", "sk-a\nX-Evil: 1", "sk-a\rX", std::string("sk-a\0b", 6)}) {
    auto r = client.send({.method = "GET", .url = server.origin() + "/x", .headers = {{"Authorization", "Bearer " + value}}});
    ASSERT_FALSE(r);
    // The text names the header at fault but does not quote its value.
    EXPECT_NE(r.error().find("Authorization"), std::string::npos) << r.error();
    EXPECT_EQ(r.error().find("sk-a"), std::string::npos) << r.error();
  }
  // The path has an answer ready, so a count of 0 shows that the requests were refused before they
  // reached the server.
  EXPECT_EQ(server.requestCount(), 0u);
}

// The failures a user can act on lead with Chinese: a host name that does
// not resolve, a proxy that cannot be reached (named by host and port).
TEST(HttpClientTest, UnresolvableHostAndDeadProxyAreSaidInChinese) {
  testing::TempHome home;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy",
                           "no_proxy", "NO_PROXY"})
    home.setEnv(name, std::nullopt);
  HttpClient client(5s);
  auto unknown = client.send(get("http://qv-no-such-host.invalid/x"));
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().starts_with("找不到中转站的域名：")) << unknown.error();

  int deadPort = 0;
  {
    FakeServer gone;
    deadPort = std::stoi(gone.origin().substr(gone.origin().rfind(':') + 1));
  }
  const std::string proxy = "127.0.0.1:" + std::to_string(deadPort);
  home.setEnv("http_proxy", "http://" + proxy);
  // Only the dead proxy on loopback is contacted; the host behind it is never reached.
  auto viaProxy = client.send(get("http://relay.example/x"));
  ASSERT_FALSE(viaProxy);
  EXPECT_TRUE(viaProxy.error().starts_with("代理 " + proxy + " 连不上：")) << viaProxy.error();
}

// A relay whose answer starts its headers with a folded line, after an
// earlier answer to the same client: that answer fails on its own, and the
// next exchange is answered as usual. (The HTTP library keeps a pointer to
// an answer's last stored header in the handle; a handle reused without
// clearing it would unfold the line into freed memory.)
TEST(HttpClientTest, AFoldedFirstHeaderLineAfterAnEarlierAnswerFailsAlone) {
  const std::vector<std::string> earlier = {
      "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Last: a-longer-value-so-a-stale-read-shows\r\n\r\nok",
      "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
      "HTTP/1.1 200 OK\r\nX-Long: first\r\n  folded on\r\nContent-Length: 2\r\n\r\nok",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\nX-Trailer: t\r\n\r\n",
      // Broken off inside its head (the relay closes every connection here).
      "HTTP/1.1 200 OK\r\nX-Cut: a-longer-value-so-a-stale-read-shows\r\n",
      "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Bad-Line\r\n\r\nok",
  };
  // A folded line with a colon passes libcurl's "header without colon"
  // check, so it is the one that would be joined to a stale header.
  for (const char* foldedLine : {" folded", " folded: with-a-colon"}) {
  for (bool tls : {false, true}) {
    for (const auto& first : earlier) {
      SCOPED_TRACE((tls ? "https: " : "http: ") + first + " then" + foldedLine);
      RawUpstream relay(RawUpstream::Behaviour{.answers = {
          first, "HTTP/1.1 200 OK\r\n" + std::string(foldedLine) + "\r\nContent-Length: 2\r\n\r\nno",
          "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nagain"}, .hangUp = first.ends_with("\r\n") && !first.ends_with("\r\n\r\n")});
      const std::string origin = tls ? relay.origin() : relay.plainOrigin();
      HttpClient client(20s);
      auto answered = client.send(get(origin + "/1"));
      if (first.find("X-Cut") == std::string::npos && first.find("X-Bad-Line") == std::string::npos) {
        ASSERT_TRUE(answered) << answered.error();
        EXPECT_EQ(answered->body, "ok");
      }
      auto folded = client.send(get(origin + "/2"));
      EXPECT_FALSE(folded && folded->status == 200 && folded->body == "no");
      auto next = client.send(get(origin + "/3"));
      ASSERT_TRUE(next) << next.error();
      EXPECT_EQ(next->body, "again");
    }
  }
  }
}

}  // namespace
}  // namespace qv::testing
