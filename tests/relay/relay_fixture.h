// A relay client in a temporary home, pointed at a fake relay.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/local_time.h"
#include "platform/platform.h"
#include "relay/client.h"
#include "relay/session_store.h"
#include "testing/fake_relay.h"
#include "testing/temp_home.h"

namespace qv::testing {

// The "timezone" parameter that usage queries add: the machine's zone,
// form-encoded, after an "&"; empty when the zone has no IANA name.
inline std::string timeZoneParam() {
  std::string param;
  for (char c : localTimeZoneName()) {
    if (c == '/') param += "%2F";
    else if (c == '+') param += "%2B";
    else param += c;
  }
  return param.empty() ? "" : "&timezone=" + param;
}

// The error text of an outcome; "" for success.
template <class T>
std::string failureOf(const std::expected<T, std::string>& outcome) {
  return outcome ? "" : outcome.error();
}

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
