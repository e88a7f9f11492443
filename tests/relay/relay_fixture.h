// A relay client in a temporary home, pointed at a fake relay.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/platform.h"
#include "relay/client.h"
#include "relay/session_store.h"
#include "support/fake_relay.h"
#include "support/temp_home.h"

namespace qv::testing {

class RelayTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(client->SetBaseURL(relay.origin())); }

  // Puts this session into "session.json" and loads it, as a start would.
  void useSession(SessionState session) {
    if (session.BaseURL.empty()) session.BaseURL = relay.origin();
    ASSERT_TRUE(writeSessionFile(home.dataDir() / "session.json", session));
    ASSERT_TRUE(client->LoadSession());
  }
  void signInAccount(const std::string& token = "at-secret") {
    useSession({.Mode = "account", .AccessToken = token, .RefreshToken = "rt-secret", .Email = "a@b.c"});
  }
  void signInKey(const std::string& key = "sk-secret") { useSession({.Mode = "key", .SelectedKey = key}); }

  std::string sessionFile() const { return home.read(home.dataDir() / "session.json"); }

  TempHome home;
  std::unique_ptr<Platform> platform = newNativePlatform();
  FakeRelay relay;
  std::unique_ptr<Client> client = NewClient(*platform);
};

}  // namespace qv::testing
