// What the relay receives from the gateway, and what the client gets back.
#include <gtest/gtest.h>

#include "gateway/gateway_fixture.h"
#include "testing/loopback_socket.h"

namespace qv::testing {
namespace {

constexpr const char* kPlainText = "text/plain; charset=utf-8";

TEST_F(GatewayTest, AnswersServiceUnavailableOnEveryPathBeforeConfiguration) {
  auto c = client();
  httplib::Result answers[] = {c->Get("/"), c->Post("/v1/messages", "{}", "application/json"),
                               c->Delete("/any/path?x=1")};
  for (const auto& res : answers) {
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 503);
    EXPECT_EQ(res->body, "QorvaneAI小助理本地代理尚未配置目标地址\n");
    EXPECT_EQ(res->get_header_value("Content-Type"), kPlainText);
  }
  EXPECT_TRUE(relay.forwarded().empty());
}

TEST_F(GatewayTest, UnparsableTargetAnswersBadGateway) {
  configure("relay.example.com", "");
  auto res = client()->Get("/v1/models");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 502);
  EXPECT_TRUE(res->body.starts_with("无效的目标网关地址: ")) << res->body;
  EXPECT_TRUE(res->body.ends_with("\n"));
}

// Every other test reaches the relay over TLS; a relay reached over plain
// HTTP (one on this machine or the local network) takes the same client.
TEST_F(GatewayTest, ForwardsToARelayOverPlainHTTPToo) {
  configure(relay.plainOrigin() + "/api", "sk-plain");
  auto res = client()->Post("/v1/messages?beta=true", {{"x-api-key", "sk-plain"}}, R"({"model":"m"})",
                            "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, R"({"ok":true})");
  const auto got = relay.lastForwarded();
  EXPECT_EQ(got.path, "/api/v1/messages");
  EXPECT_EQ(got.header("Authorization"), "Bearer sk-plain");
  EXPECT_EQ(got.header("Host"), relay.plainOrigin().substr(7));
}

// An https:// target whose server does not speak TLS is never sent the
// request: the client gets the gateway's 502 with the TLS error.
TEST_F(GatewayTest, AFailedTLSHandshakeIsABadGateway) {
  configure("https://127.0.0.1:" + std::to_string(relay.port()), "sk-secret");
  auto res = client()->Get("/v1/models", {{"Authorization", "Bearer sk-secret"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 502);
  EXPECT_TRUE(res->body.starts_with("转发至中转站失败: ")) << res->body;
  EXPECT_EQ(res->body.find("sk-secret"), std::string::npos);
}

struct ModelCase {
  const char* name;
  std::string contentType;
  std::string body;
  std::string forwarded;  // what the relay must receive
};

TEST_F(GatewayTest, TranslatesTheModelOfJSONBodiesOnly) {
  configure(relay.origin(), "", {{"claude-sonnet-4-5", "relay-sonnet"}, {"claude-haiku-4-5", "  "}});
  const std::string unmapped = R"({"model": "gpt-x", "z": 1})";
  const std::string numeric = R"({"model": 4.5})";
  const std::string plain = R"({"model":"claude-sonnet-4-5"})";
  const std::string blankTarget = R"({"model":"claude-haiku-4-5"})";
  const std::string notObject = R"(["claude-sonnet-4-5"])";
  const ModelCase cases[] = {
      {"letter case and blanks; members sorted, escapes kept", "application/json",
       R"({"stream": true, "model": "  Claude-SONNET-4-5 ", "a": "<b>&", "n": [1, 2.50, 1e3]})",
       R"({"a":"\u003cb\u003e\u0026","model":"relay-sonnet","n":[1,2.5,1000],"stream":true})"},
      {"content type with parameters", "application/json; charset=utf-8", R"({"model":"claude-sonnet-4-5"})",
       R"({"model":"relay-sonnet"})"},
      {"unmapped model", "application/json", unmapped, unmapped},
      {"non-text model", "application/json", numeric, numeric},
      {"text/plain body", "text/plain", plain, plain},
      {"content type in other letter case", "Application/JSON", plain, plain},
      {"blank mapped value", "application/json", blankTarget, blankTarget},
      {"not an object", "application/json", notObject, notObject},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto res = client()->Post("/v1/messages", tc.body, tc.contentType);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    const auto got = relay.lastForwarded();
    EXPECT_EQ(got.body, tc.forwarded);
    EXPECT_EQ(got.header("Content-Length"), std::to_string(tc.forwarded.size()));
  }
}

TEST_F(GatewayTest, JoinsTheTargetPathWithTheRequestPathAndKeepsOnlyTheRequestQuery) {
  struct Case {
    std::string target;
    std::string expected;
  } cases[] = {
      {relay.origin() + "/api", "/api/v1/messages?beta=true&x=%2F"},
      {relay.origin() + "/api/", "/api/v1/messages?beta=true&x=%2F"},
      {relay.origin(), "/v1/messages?beta=true&x=%2F"},
      {relay.origin() + "/api?ignored=1", "/api/v1/messages?beta=true&x=%2F"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.target);
    configure(tc.target, "");
    auto res = client()->Post("/v1/messages?beta=true&x=%2F", "{}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(relay.lastForwarded().target, tc.expected);
  }
  configure(relay.origin(), "");
  ASSERT_TRUE(client()->Get("/v1/models"));
  EXPECT_EQ(relay.lastForwarded().target, "/v1/models");
}

TEST_F(GatewayTest, SendsTheConfiguredKeyAndRefusesClientsWithoutIt) {
  configure(relay.origin(), "sk-relay");

  // Presented as x-api-key; the client's own Authorization is replaced.
  auto ok = client()->Post("/v1/messages", {{"x-api-key", "sk-relay"}, {"Authorization", "Bearer other"}}, "{}",
                           "application/json");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(relay.lastForwarded().header("Authorization"), "Bearer sk-relay");

  auto bearer = client()->Get("/v1/models", {{"Authorization", "bearer sk-relay"}});
  ASSERT_TRUE(bearer);
  EXPECT_EQ(bearer->status, 200);

  const std::size_t before = relay.forwarded().size();
  for (const httplib::Headers& headers : {httplib::Headers{}, httplib::Headers{{"Authorization", "Bearer sk-other"}},
                                          httplib::Headers{{"x-api-key", "sk-relay-longer"}}}) {
    auto refused = client()->Post("/v1/messages", headers, "{}", "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    EXPECT_EQ(refused->get_header_value("Content-Type"), kPlainText);
    EXPECT_TRUE(refused->body.ends_with("\n"));
  }
  EXPECT_EQ(relay.forwarded().size(), before);
}

TEST_F(GatewayTest, WithoutAConfiguredKeyTheClientsAuthorizationPasses) {
  configure(relay.origin(), "");
  auto res = client()->Get("/v1/models", {{"Authorization", "Bearer sk-client"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(relay.lastForwarded().header("Authorization"), "Bearer sk-client");
}

TEST_F(GatewayTest, ForwardsHeadersTheWayAReverseProxyDoes) {
  configure(relay.origin() + "/", "");
  auto res = client()->Post("/v1/messages",
                            {{"Accept-Encoding", "gzip, br"},
                             {"X-Forwarded-For", "10.0.0.1"},
                             {"Connection", "X-Private"},
                             {"X-Private", "secret"},
                             {"Keep-Alive", "timeout=5"},
                             {"Anthropic-Version", "2023-06-01"}},
                            "{}", "application/json");
  ASSERT_TRUE(res);
  const auto got = relay.lastForwarded();
  EXPECT_FALSE(got.hasHeader("Accept-Encoding"));
  EXPECT_FALSE(got.hasHeader("X-Private"));
  EXPECT_FALSE(got.hasHeader("Keep-Alive"));
  EXPECT_EQ(got.headers.count("REMOTE_PORT"), 1u);  // the relay's own note only
  EXPECT_EQ(got.header("X-Forwarded-For"), "10.0.0.1, 127.0.0.1");
  EXPECT_EQ(got.header("Host"), relay.origin().substr(relay.origin().find("://") + 3));
  EXPECT_EQ(got.header("Anthropic-Version"), "2023-06-01");
  EXPECT_EQ(got.header("Content-Type"), "application/json");
  EXPECT_EQ(got.method, "POST");
}

TEST_F(GatewayTest, PassesTheRelaysAnswerBackUnchanged) {
  configure(relay.origin(), "");
  relay.answer(429, R"({"error":{"type":"rate_limit"}})", "application/json",
               {{"Retry-After", "7"}, {"X-Request-Id", "abc"}});
  auto res = client()->Post("/v1/messages", {{"Accept-Encoding", "gzip"}}, R"({"model":"m"})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 429);
  EXPECT_EQ(res->body, R"({"error":{"type":"rate_limit"}})");
  EXPECT_EQ(res->get_header_value("Retry-After"), "7");
  EXPECT_EQ(res->get_header_value("X-Request-Id"), "abc");
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  EXPECT_FALSE(res->has_header("Content-Encoding"));
}

TEST_F(GatewayTest, EachRequestReachesTheRelayWithItsOwnMethodAndBody) {
  configure(relay.origin(), "");
  auto c = client();
  ASSERT_TRUE(c->Post("/a", R"({"model":"m"})", "application/json"));
  ASSERT_TRUE(c->Get("/b"));
  ASSERT_TRUE(c->Delete("/c"));
  ASSERT_TRUE(c->Put("/d", "put body", "text/plain"));
  ASSERT_TRUE(c->Head("/e"));
  ASSERT_TRUE(c->Post("/f", "", "text/plain"));
  struct Seen {
    std::string method, path, body, length;
  };
  std::vector<Seen> seen;
  for (const auto& r : relay.forwarded())
    seen.push_back({r.method, r.path, r.body, r.hasHeader("Content-Length") ? r.header("Content-Length") : "-"});
  const std::vector<std::tuple<std::string, std::string, std::string, std::string>> expected = {
      {"POST", "/a", R"({"model":"m"})", "13"}, {"GET", "/b", "", "-"},      {"DELETE", "/c", "", "-"},
      {"PUT", "/d", "put body", "8"},           {"HEAD", "/e", "", "-"},     {"POST", "/f", "", "0"},
  };
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(std::tie(seen[i].method, seen[i].path, seen[i].body, seen[i].length),
              std::tie(std::get<0>(expected[i]), std::get<1>(expected[i]), std::get<2>(expected[i]),
                       std::get<3>(expected[i])))
        << i;
  }
}

TEST_F(GatewayTest, AnswersBadGatewayWhenTheRelayCannotBeReached) {
  configure("http://127.0.0.1:" + std::to_string(unusedLoopbackPort()), "");
  auto res = client()->Post("/v1/messages", "{}", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 502);
  EXPECT_TRUE(res->body.starts_with("转发至中转站失败: ")) << res->body;
  EXPECT_GT(res->body.size(), std::string("转发至中转站失败: \n").size());
  EXPECT_EQ(res->get_header_value("Content-Type"), kPlainText);
}

TEST_F(GatewayTest, AReloadSwitchesTheTargetForTheNextRequest) {
  FakeRelay second{FakeRelay::kUpstream};
  configure(relay.origin(), "sk-a");
  ASSERT_TRUE(client()->Get("/v1/models", {{"x-api-key", "sk-a"}}));
  configure(second.origin(), "sk-b");
  auto res = client()->Get("/v1/models", {{"x-api-key", "sk-b"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(relay.forwarded().size(), 1u);
  ASSERT_EQ(second.requests().size(), 1u);
  EXPECT_EQ(second.last().header("Authorization"), "Bearer sk-b");
  gateway.reset();  // its idle connections to `second` close before `second` stops
}

TEST_F(GatewayTest, RefusesRequestsForOtherHostNames) {
  configure(relay.origin(), "");
  for (const char* host : {"evil.example.com", "127.0.0.1.evil.example.com:47232", "localhost.:1"}) {
    auto res = client()->Get("/v1/models", {{"Host", host}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403) << host;
  }
  for (const char* host : {"localhost:47232", "LOCALHOST", "[::1]:47232", "127.0.0.1"}) {
    auto res = client()->Get("/v1/models", {{"Host", host}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << host;
  }
}

TEST_F(GatewayTest, RefusesBodiesOverSixtyFourMebibytes) {
  configure(relay.origin(), "");
  auto res = client()->Post("/v1/messages", std::string(kMaxGatewayBody + 1, 'x'), "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
  EXPECT_EQ(res->get_header_value("Content-Type"), kPlainText);
  EXPECT_TRUE(relay.forwarded().empty());
}

TEST_F(GatewayTest, ASecondServerCannotTakeTheSamePort) {
  GatewayConfigStore other;
  EXPECT_FALSE(GatewayServer::start(other, "127.0.0.1", gateway->port()));
  auto res = client()->Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 503);
}

}  // namespace
}  // namespace qv::testing
