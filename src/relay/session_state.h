// The session record: which relay to talk to, how the user is signed in and
// which API key is in use. Also the JSON object of "session.json" and the
// result of GetSession.
#pragma once

#include <string>
#include <tuple>

#include "support/json.h"

namespace qv {

struct SessionState {
  std::string BaseURL;
  std::string Mode;  // "account", "key" or ""
  std::string AccessToken;
  std::string RefreshToken;
  std::string SelectedKey;
  std::string Email;

  static constexpr auto jsonFields() {
    return std::tuple{
        field("base_url", &SessionState::BaseURL),
        field("mode", &SessionState::Mode),
        field("access_token", &SessionState::AccessToken),
        field("refresh_token", &SessionState::RefreshToken),
        field("selected_key", &SessionState::SelectedKey),
        field("email", &SessionState::Email),
    };
  }
};

}  // namespace qv
