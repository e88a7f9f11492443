#include "gateway/relay_forwarding.h"

#include <charconv>
#include <vector>

#include "support/strings.h"

namespace qv {

namespace {

// Answer bytes queued for a client before the relay's transfer pauses.
constexpr std::size_t kHighWater = 256 * 1024;

// Headers that describe one connection, not the message: never forwarded.
// Names are compared without regard to case, without a lower-cased copy
// (this runs for every header of every request and answer).
bool isHopByHop(std::string_view name) {
  static constexpr std::string_view kHopByHop[] = {
      "connection", "proxy-connection", "keep-alive", "proxy-authenticate", "proxy-authorization",
      "te",         "trailer",          "transfer-encoding", "upgrade",
  };
  for (auto h : kHopByHop) {
    if (equalFold(name, h)) return true;
  }
  return false;
}

// Header names listed in "Connection" values (usually none).
std::vector<std::string> connectionListed(const HeaderList& headers) {
  std::vector<std::string> names;
  for (const auto& [name, value] : headers) {
    if (!equalFold(name, "connection")) continue;
    for (const auto& token : splitString(value, ',')) {
      auto t = trimSpace(token);
      if (!t.empty()) names.push_back(std::move(t));
    }
  }
  return names;
}

bool namedIn(std::string_view name, const std::vector<std::string>& names) {
  for (const auto& n : names) {
    if (equalFold(name, n)) return true;
  }
  return false;
}

// What one forwarded request shares between the relay's events and the
// client's connection.
struct Relay {
  std::shared_ptr<HttpExchange> exchange;
  std::shared_ptr<UpstreamTransfer> transfer;
  bool begun = false;
};

}  // namespace

HeaderList forwardedRequestHeaders(const RequestHead& head, const std::string& peerAddress,
                                   const std::string& apiKey) {
  const auto listed = connectionListed(head.headers);
  HeaderList out;
  out.reserve(head.headers.size() + 2);
  std::string forwardedFor;
  for (const auto& [name, value] : head.headers) {
    if (isHopByHop(name) || namedIn(name, listed)) continue;
    if (equalFold(name, "host") || equalFold(name, "content-length") || equalFold(name, "accept-encoding") ||
        equalFold(name, "expect")) {
      continue;
    }
    if (!apiKey.empty() && equalFold(name, "authorization")) continue;
    if (equalFold(name, "x-forwarded-for")) {
      forwardedFor += (forwardedFor.empty() ? "" : ", ") + value;
      continue;
    }
    out.emplace_back(name, value);
  }
  if (!apiKey.empty()) out.emplace_back("Authorization", "Bearer " + apiKey);
  if (!peerAddress.empty()) {
    out.emplace_back("X-Forwarded-For", forwardedFor.empty() ? peerAddress : forwardedFor + ", " + peerAddress);
  } else if (!forwardedFor.empty()) {
    out.emplace_back("X-Forwarded-For", forwardedFor);
  }
  return out;
}

HeaderList returnedAnswerHeaders(const HeaderList& relayHeaders, std::optional<std::uint64_t>& length) {
  const auto listed = connectionListed(relayHeaders);
  HeaderList out;
  out.reserve(relayHeaders.size());
  length.reset();
  for (const auto& [name, value] : relayHeaders) {
    if (isHopByHop(name) || namedIn(name, listed)) continue;
    if (equalFold(name, "content-length")) {
      std::uint64_t n = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (ec == std::errc() && end == value.data() + value.size()) length = n;
      continue;  // the server frames the answer from `length`
    }
    out.emplace_back(name, value);
  }
  return out;
}

void forwardRequest(UpstreamClient& upstream, const TargetURL& target, const std::string& apiKey,
                    const std::shared_ptr<HttpExchange>& exchange, std::string body) {
  const RequestHead& head = exchange->head();
  UpstreamRequest out;
  out.method = head.method;
  out.url = outgoingURL(target, head.target);
  out.headers = forwardedRequestHeaders(head, exchange->peerAddress(), apiKey);
  out.sendBody = !body.empty() || head.method == "POST" || head.method == "PUT" || head.method == "PATCH";
  out.body = std::move(body);

  auto relay = std::make_shared<Relay>();
  relay->exchange = exchange;
  UpstreamEvents events;
  events.head = [relay](const UpstreamHead& h) {
    std::optional<std::uint64_t> length;
    HeaderList headers = returnedAnswerHeaders(h.headers, length);
    // The head waits for the body pieces that came with it, so they leave
    // in one write.
    relay->exchange->beginAnswer(h.status, h.reason, headers, length, true);
    relay->begun = true;
  };
  events.afterHead = [relay] { relay->exchange->sendQueued(); };
  events.data = [relay](std::string_view piece) {
    HttpExchange& ex = *relay->exchange;
    if (ex.queued() > kHighWater) {
      // The client reads slower than the relay sends: hold the relay until
      // what is queued went out.
      ex.sendQueued();
      ex.whenDrained([weak = std::weak_ptr<Relay>(relay)] {
        if (auto r = weak.lock(); r && r->transfer) r->transfer->resume();
      });
      return false;
    }
    // Sent by delivered() or the answer's end, with the pieces that came
    // with it.
    ex.write(piece, false);
    return true;
  };
  events.delivered = [relay] { relay->exchange->sendQueued(); };
  events.done = [relay](bool complete, const std::string& error) {
    if (!relay->begun) relay->exchange->answer(plainTextAnswer(502, "转发至中转站失败: " + error));
    else if (complete) relay->exchange->end();
    else relay->exchange->abort();
    relay->transfer.reset();
  };
  relay->transfer = upstream.start(std::move(out), std::move(events));
  // A client that leaves ends the relay's transfer at once: a model in a
  // long pause stops generating for nobody.
  exchange->whenGone([weak = std::weak_ptr<Relay>(relay)] {
    if (auto r = weak.lock(); r && r->transfer) {
      r->transfer->cancel();
      r->transfer.reset();
    }
  });
}

}  // namespace qv
