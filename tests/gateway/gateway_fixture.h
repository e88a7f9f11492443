// A running gateway on an ephemeral loopback port, with its own
// configuration store, a temporary home for its file, and the fake relay
// it forwards to.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

#include "gateway/gateway_config.h"
#include "gateway/gateway_server.h"
#include "platform/platform.h"
#include "testing/fake_relay.h"
#include "testing/temp_home.h"

namespace qv::testing {

class GatewayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = GatewayServer::start(store, "127.0.0.1", 0);
    ASSERT_TRUE(started) << started.error();
    gateway = std::move(*started);
  }

  void configure(const std::string& target, const std::string& key,
                 const std::map<std::string, std::string>& models = {}) {
    auto saved = storeAndActivateConfig(store, *platform, target, key, models);
    ASSERT_TRUE(saved) << saved.error();
  }

  std::unique_ptr<httplib::Client> client() const {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", gateway->port());
    c->set_read_timeout(20, 0);
    return c;
  }

  // One GET on a connection of its own, closed after the answer.
  void getOnNewConnection(const std::string& path) {
    auto single = client();
    auto res = single->Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
  }

  // Waits until the gateway has at most `connections` open; false after
  // `limit`.
  bool settles(std::size_t connections, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (gateway->openConnections() > connections) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // Declared in this order so the gateway (and its open upstream
  // connections) goes before the relay, and the home goes last.
  TempHome home;
  std::unique_ptr<Platform> platform = newNativePlatform();
  FakeRelay relay{FakeRelay::kUpstream};
  GatewayConfigStore store;
  std::unique_ptr<GatewayServer> gateway;
};

}  // namespace qv::testing
