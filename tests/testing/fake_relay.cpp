#include "testing/fake_relay.h"

namespace qv::testing {

std::string FakeRelay::envelope(const Json& data, std::int64_t code, const std::string& message) {
  return encodeJSON(Json{{"code", code}, {"message", message}, {"data", data}});
}

void FakeRelay::replyData(const std::string& method, const std::string& path, const Json& data) {
  reply(method, path, 200, envelope(data));
}

void FakeRelay::replyLogin(const std::string& accessToken, const std::string& refreshToken,
                           const std::string& email) {
  replyData("POST", "/api/v1/auth/login",
            Json{{"access_token", accessToken},
                 {"refresh_token", refreshToken},
                 {"expires_in", 3600},
                 {"token_type", "Bearer"},
                 {"user", {{"id", 1}, {"email", email}, {"username", "user"}, {"balance", 12.5}, {"status", "active"}}}});
}

void FakeRelay::replyKeyUsage(const Json& summary, int status) {
  reply("GET", "/v1/usage", status, encodeJSON(summary));
}

Json FakeRelay::validKeySummary() {
  return Json{{"mode", "unrestricted"}, {"isValid", true},  {"status", "active"},
              {"planName", "Pro"},      {"remaining", 42.5}, {"unit", "USD"}};
}

void FakeRelay::replyModels(const std::vector<std::string>& ids) {
  Json data = Json::array();
  for (const auto& id : ids) data.push_back({{"id", id}, {"object", "model"}});
  reply("GET", "/v1/models", 200, encodeJSON(Json{{"object", "list"}, {"data", data}}));
}

void FakeRelay::replyStreamedAnswer(const std::string& path) {
  auto event = [](const std::string& name, const Json& data) {
    return "event: " + name + "\ndata: " + encodeJSON(data) + "\n\n";
  };
  std::string body;
  if (path.ends_with("/messages")) {
    body = event("message_start", {{"type", "message_start"}, {"message", {{"id", "m1"}, {"role", "assistant"}}}}) +
           event("content_block_delta",
                 {{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "text_delta"}, {"text", "pong"}}}}) +
           event("message_stop", {{"type", "message_stop"}});
  } else if (path.ends_with("/responses")) {
    body = event("response.created", {{"type", "response.created"}}) +
           event("response.output_text.delta", {{"type", "response.output_text.delta"}, {"delta", "pong"}}) +
           event("response.completed", {{"type", "response.completed"}});
  } else {
    body = "data: " + encodeJSON(Json{{"choices", Json::array({{{"index", 0}, {"delta", {{"content", "pong"}}}}})}}) +
           "\n\ndata: [DONE]\n\n";
  }
  reply("POST", path, 200, body, "text/event-stream");
}

}  // namespace qv::testing
