#include "testing/fake_relay.h"

namespace qv::testing {

FakeRelay::FakeRelay() = default;

FakeRelay::FakeRelay(Upstream, std::size_t tlsRecordBytes) : FakeServer(64) {
  trustTestAuthority();
  tls_ = std::make_unique<TlsFront>(port(), tlsRecordBytes);
  answer(200, "{\"ok\":true}");
}

FakeRelay::~FakeRelay() {
  tls_.reset();
  {
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  // Streams waiting for a piece end, so the server can stop.
  released_.notify_all();
  stop();
}

std::string FakeRelay::origin() const { return tls_ ? tls_->origin() : FakeServer::origin(); }

std::string FakeRelay::plainOrigin() const { return FakeServer::origin(); }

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


void FakeRelay::answer(int status, std::string body, std::string contentType,
                       std::vector<std::pair<std::string, std::string>> headers) {
  std::lock_guard lock(mu_);
  streaming_ = false;
  status_ = status;
  body_ = std::move(body);
  contentType_ = std::move(contentType);
  headers_ = std::move(headers);
  if (everyRequest_) return;
  everyRequest_ = true;
  const httplib::Server::Handler any = [this](const httplib::Request& req, httplib::Response& res) {
    answerEveryRequest(req, res);
  };
  server().Get(".*", any).Post(".*", any).Put(".*", any).Patch(".*", any).Delete(".*", any).Options(".*", any);
}

void FakeRelay::stream(std::vector<std::string> pieces, std::string contentType) {
  answer(200, "", contentType);
  std::lock_guard lock(mu_);
  streaming_ = true;
  pieces_ = std::move(pieces);
  allowed_ = 1;
  sent_ = 0;
}

void FakeRelay::releasePiece() {
  {
    std::lock_guard lock(mu_);
    ++allowed_;
  }
  released_.notify_all();
}

std::size_t FakeRelay::piecesSent() const {
  std::lock_guard lock(mu_);
  return sent_;
}

void FakeRelay::answerEveryRequest(const httplib::Request&, httplib::Response& res) {
  std::lock_guard lock(mu_);
  if (!streaming_) {
    res.status = status_;
    for (const auto& [name, value] : headers_) res.headers.emplace(name, value);
    res.set_content(body_, contentType_);
    return;
  }
  res.status = 200;
  res.set_chunked_content_provider(contentType_, [this](std::size_t, httplib::DataSink& sink) {
    for (std::size_t i = 0;; ++i) {
      std::string piece;
      {
        std::unique_lock lock(mu_);
        if (i >= pieces_.size()) break;
        released_.wait(lock, [&] { return closing_ || i < allowed_; });
        if (closing_) return false;
        piece = pieces_[i];
        // Counted before the write: a fast reader may see the piece before
        // the write returns.
        ++sent_;
      }
      if (!sink.write(piece.data(), piece.size())) return false;
    }
    sink.done();
    return true;
  });
}

}  // namespace qv::testing
