// The fake relay: a FakeServer with the relay's answer shapes, so tests
// script it in a line per endpoint, or answer every request alike, at once
// or as a stream whose pieces go out only when the test lets them. The
// gateway's relay is reached over TLS, as real relays are (tls_front.h).
// Bytes no client would send or accept are raw_upstream.h's.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/json.h"
#include "testing/fake_server.h"
#include "testing/tls_front.h"

namespace qv::testing {

class FakeRelay : public FakeServer {
 public:
  FakeRelay();
  // The relay the gateway forwards to: reached over TLS, with a server
  // thread for each of many open streams, and every request answered 200
  // {"ok":true} until answer() or stream() says otherwise.
  // `tlsRecordBytes`: the TLS front's record size (TlsFront).
  struct Upstream {};
  static constexpr Upstream kUpstream{};
  explicit FakeRelay(Upstream, std::size_t tlsRecordBytes = 0);
  ~FakeRelay();

  // "https://127.0.0.1:<port of the TLS front>" for the gateway's relay,
  // the plain server's origin otherwise.
  std::string origin() const;
  // "http://127.0.0.1:<port>": the plain server itself.
  std::string plainOrigin() const;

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

  // Every request that no endpoint scripted before gets this answer
  // (script the endpoints first; a later call only changes the answer).
  void answer(int status, std::string body, std::string contentType = "application/json",
              std::vector<std::pair<std::string, std::string>> headers = {});
  // The same with a chunked 200 answer of these pieces. The first goes out
  // at once; each further one waits until releasePiece() allowed it.
  void stream(std::vector<std::string> pieces, std::string contentType = "text/event-stream");
  void releasePiece();
  // How many pieces have been written so far.
  std::size_t piecesSent() const;

 private:
  void answerEveryRequest(const httplib::Request& req, httplib::Response& res);

  std::unique_ptr<TlsFront> tls_;
  mutable std::mutex mu_;
  std::condition_variable released_;
  bool everyRequest_ = false;  // the handlers of answer() and stream() are in place
  int status_ = 200;
  std::string body_;
  std::string contentType_;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::vector<std::string> pieces_;
  bool streaming_ = false;
  std::size_t allowed_ = 1;
  std::size_t sent_ = 0;
  bool closing_ = false;
};

}  // namespace qv::testing
