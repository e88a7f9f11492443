// The fake relay: a FakeServer with the relay's answer shapes, so tests
// script it in a line per endpoint.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testing/fake_server.h"
#include "support/json.h"

namespace qv::testing {

class FakeRelay : public FakeServer {
 public:
  // The envelope {"code": code, "message": message, "data": data}.
  static std::string envelope(const Json& data, std::int64_t code = 0, const std::string& message = "");

  // Answers `method path` with HTTP 200 and an envelope holding `data`.
  void replyData(const std::string& method, const std::string& path, const Json& data);

  // Answers the account sign-in with these tokens and the user's e-mail.
  void replyLogin(const std::string& accessToken, const std::string& refreshToken, const std::string& email);

  // Answers the key usage endpoint ("/v1/usage") with a plain summary.
  void replyKeyUsage(const Json& summary, int status = 200);
  // A valid key's summary: {"mode":"unrestricted","isValid":true,...}.
  static Json validKeySummary();

  // Answers the key's model list ("/v1/models") with these ids.
  void replyModels(const std::vector<std::string>& ids);

  // Answers POST `path` with a short streamed answer ("pong") in the wire
  // format the path names: ".../messages" Anthropic Messages events,
  // ".../responses" OpenAI Responses events, anything else OpenAI Chat
  // Completions chunks.
  void replyStreamedAnswer(const std::string& path);
};

}  // namespace qv::testing
