// The relay's HTTP client against a real loopback server: connection reuse,
// concurrent exchanges, redirects, and what counts as a failure to send
// versus a failure to read.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "relay/http_client.h"
#include "support/fake_server.h"

namespace qv::testing {
namespace {

using namespace std::chrono_literals;

HttpRequest get(const std::string& url) { return HttpRequest{.method = "GET", .url = url}; }

TEST(HttpClientTest, ReusesTheConnectionBetweenExchanges) {
  FakeServer server;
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
  HttpClient client(20s);
  std::vector<std::thread> threads;
  std::vector<std::string> answers(6);
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 10; ++round) {
        auto r = client.send(get(server.origin() + "/echo/" + std::to_string(i)));
        if (!r) answers[i] = r.error();
        else if (r->body != std::to_string(i)) answers[i] = "wrong answer " + r->body;
      }
      if (answers[i].empty()) answers[i] = "ok";
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& a : answers) EXPECT_EQ(a, "ok");
}

TEST(HttpClientTest, FollowsRedirectsAndSendsMethodBodyAndHeaders) {
  FakeServer server;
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
  auto req = server.requests().back();
  EXPECT_EQ(req.method, "PUT");
  EXPECT_EQ(req.body, "{}");
  EXPECT_EQ(req.header("X-A"), "1");
}

TEST(HttpClientTest, NoAnswerWithinTheLimitIsAFailureToSend) {
  FakeServer server;
  server.server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(1500ms);
    res.set_content("late", "text/plain");
  });
  HttpClient client(200ms);
  auto r = client.send({.method = "GET", .url = server.origin() + "/slow", .headers = {{"Authorization", "Bearer sk-xyz"}}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("timed out"), std::string::npos) << r.error();
  EXPECT_EQ(r.error().find("sk-xyz"), std::string::npos);
}

TEST(HttpClientTest, ABodyThatStallsWithinTheLimitIsAFailureToRead) {
  FakeServer server;
  server.server().Get("/stall", [](const httplib::Request&, httplib::Response& res) {
    // Not a type the server compresses, so the first piece goes out at once.
    res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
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

}  // namespace
}  // namespace qv::testing
