// The one proxy rule, for each kind of request the program sends: the relay
// exchange, the gateway's transfer to the relay, the connection test's
// stream probe and the download. A loopback listener stands for the proxy
// the environment names: requests to another host go through it, requests
// to a loopback host never do, even with ALL_PROXY set. The system's proxy
// setting is the test platform's.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <httplib.h>

#include "gateway/gateway_config.h"
#include "gateway/gateway_server.h"
#include "net/network_proxy.h"
#include "platform/platform.h"
#include "relay/http_client.h"
#include "relay/stream_probe.h"
#include "testing/fake_platform.h"
#include "testing/raw_upstream.h"
#include "testing/temp_home.h"
#include "updater/http_get.h"

namespace qv::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// One request of the kind to `url`, whatever its outcome.
using SendOne = std::function<void(const std::string& url)>;

struct Kind {
  const char* name;
  SendOne send;
};

class ProxyRuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"}) {
      home.setEnv(name, std::nullopt);
    }
  }

  // The gateway forwards `url`'s path to the target that is `url`'s origin.
  void throughGateway(const std::string& url) {
    const auto slash = url.find('/', url.find("://") + 3);
    auto saved = storeAndActivateConfig(store, *platform, url.substr(0, slash), "", {});
    ASSERT_TRUE(saved) << saved.error();
    httplib::Client client("127.0.0.1", gateway->port());
    client.set_read_timeout(10, 0);
    (void)client.Get(url.substr(slash));
  }

  std::vector<Kind> kinds() {
    return {
        {"relay exchange",
         [](const std::string& url) {
           HttpClient client(10s);
           (void)client.send({.method = "GET", .url = url, .headers = {}, .body = std::nullopt});
         }},
        {"connection test",
         [](const std::string& url) { (void)sendStreamProbe({.url = url, .headers = {}, .body = "{}", .limit = 10s}); }},
        {"download",
         [](const std::string& url) { (void)httpGet({.url = url, .headers = {}, .timeLimit = 10s}, {}); }},
        // Last: seconds after its transfer the gateway may open a warm
        // connection of its own ("HEAD /"), which must not be taken for the
        // request of a kind after it.
        {"gateway upstream", [this](const std::string& url) { throughGateway(url); }},
    };
  }

  TempHome home;
  std::unique_ptr<Platform> platform = newNativePlatform();
  GatewayConfigStore store;
  std::unique_ptr<GatewayServer> gateway = std::move(*GatewayServer::start(store, "127.0.0.1", 0));
};

TEST_F(ProxyRuleTest, AnotherHostGoesThroughTheEnvironmentsProxy) {
  RawUpstream proxy(kAnswer);
  home.setEnv("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
  for (const auto& kind : kinds()) {
    const std::size_t before = proxy.heads().size();
    kind.send("http://relay.example.com/v1/ping");
    ASSERT_TRUE(proxy.waitForRequests(before + 1, 5s)) << kind.name << ": nothing reached the proxy";
    const std::string head = proxy.heads().back();
    EXPECT_NE(head.find(" http://relay.example.com/v1/ping HTTP/1.1\r\n"), std::string::npos) << kind.name << "\n" << head;
  }
}

TEST_F(ProxyRuleTest, HttpsToAnotherHostAsksTheProxyForATunnel) {
  RawUpstream proxy("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", true);
  home.setEnv("HTTPS_PROXY", "http://127.0.0.1:" + std::to_string(proxy.port()));
  for (const auto& kind : kinds()) {
    const std::size_t before = proxy.heads().size();
    kind.send("https://relay.example.com/v1/ping");
    ASSERT_TRUE(proxy.waitForRequests(before + 1, 5s)) << kind.name << ": nothing reached the proxy";
    EXPECT_TRUE(proxy.heads().back().starts_with("CONNECT relay.example.com:443 HTTP/1.1\r\n"))
        << kind.name << "\n" << proxy.heads().back();
  }
}

// With no variable set, the system's setting decides: every kind goes
// through its proxy.
TEST_F(ProxyRuleTest, WithoutVariablesTheSystemsProxyIsTaken) {
  RawUpstream proxy(kAnswer);
  FakePlatform system;
  system.setSystemProxy({.server = "127.0.0.1:" + std::to_string(proxy.port()), .bypass = "", .pacURL = ""});
  const UseProxyPlatform use(system);
  for (const auto& kind : kinds()) {
    const std::size_t before = proxy.heads().size();
    kind.send("http://relay.example.com/v1/ping");
    ASSERT_TRUE(proxy.waitForRequests(before + 1, 5s)) << kind.name << ": nothing reached the system's proxy";
    EXPECT_NE(proxy.heads().back().find(" http://relay.example.com/v1/ping HTTP/1.1\r\n"), std::string::npos)
        << kind.name << "\n" << proxy.heads().back();
  }

}

// Every variable libcurl itself would read points at the proxy: the key
// sent to a loopback relay (the gateway, a local relay) must never pass
// through it in clear.
TEST_F(ProxyRuleTest, LoopbackNeverTakesAProxy) {
  RawUpstream proxy(kAnswer);
  RawUpstream relay(kAnswer);
  const std::string proxyURL = "http://127.0.0.1:" + std::to_string(proxy.port());
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) home.setEnv(name, proxyURL);
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    for (const auto& kind : kinds()) {
      const std::size_t before = relay.heads().size();
      kind.send("http://" + host + ":" + std::to_string(relay.port()) + "/v1/ping");
      EXPECT_TRUE(relay.waitForRequests(before + 1, 5s)) << kind.name << " to " << host << " did not go direct";
    }
  }
  EXPECT_EQ(proxy.connections(), 0u) << "a loopback request went to the proxy";
}

}  // namespace
}  // namespace qv::testing
