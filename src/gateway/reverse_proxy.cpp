#include "gateway/reverse_proxy.h"

#include <charconv>
#include <memory>
#include <optional>
#include <set>

#include "support/strings.h"

namespace qv {

namespace {

// Headers that describe one connection, not the message: never forwarded.
// Names are compared lower-cased.
bool isHopByHop(std::string_view lower) {
  static constexpr std::string_view kHopByHop[] = {
      "connection", "proxy-connection", "keep-alive", "proxy-authenticate", "proxy-authorization",
      "te",         "trailer",          "transfer-encoding", "upgrade",
  };
  for (auto h : kHopByHop) {
    if (lower == h) return true;
  }
  return false;
}

// Header names listed in "Connection" values, lower-cased.
template <class Headers>
std::set<std::string> connectionListed(const Headers& headers) {
  std::set<std::string> names;
  for (const auto& [name, value] : headers) {
    if (toLowerASCII(name) != "connection") continue;
    for (const auto& token : splitString(value, ',')) {
      auto t = trimSpace(token);
      if (!t.empty()) names.insert(toLowerASCII(t));
    }
  }
  return names;
}

// httplib records the peer's and its own address among the request headers;
// they were never sent by the client.
bool isServerNote(std::string_view name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// httplib has already decoded request bodies sent with these encodings.
bool bodyWasDecoded(std::string_view contentEncoding) {
  return contentEncoding == "gzip" || contentEncoding == "deflate" || contentEncoding.find("br") != std::string_view::npos;
}

bool answerHasNoBody(const std::string& method, int status) {
  return method == "HEAD" || status == 204 || status == 304 || (status >= 100 && status < 200);
}

}  // namespace

void plainTextAnswer(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(message + "\n", "text/plain; charset=utf-8");
}

HeaderList forwardedRequestHeaders(const httplib::Request& req, const std::string& apiKey) {
  const auto listed = connectionListed(req.headers);
  HeaderList out;
  std::string forwardedFor;
  for (const auto& [name, value] : req.headers) {
    const std::string lower = toLowerASCII(name);
    if (isServerNote(name) || isHopByHop(lower) || listed.contains(lower)) continue;
    if (lower == "host" || lower == "content-length" || lower == "accept-encoding" || lower == "expect") continue;
    if (!apiKey.empty() && lower == "authorization") continue;
    if (lower == "content-encoding" && bodyWasDecoded(value)) continue;
    if (lower == "x-forwarded-for") {
      forwardedFor += (forwardedFor.empty() ? "" : ", ") + value;
      continue;
    }
    out.emplace_back(name, value);
  }
  if (!apiKey.empty()) out.emplace_back("Authorization", "Bearer " + apiKey);
  if (!req.remote_addr.empty()) {
    out.emplace_back("X-Forwarded-For", forwardedFor.empty() ? req.remote_addr : forwardedFor + ", " + req.remote_addr);
  } else if (!forwardedFor.empty()) {
    out.emplace_back("X-Forwarded-For", forwardedFor);
  }
  return out;
}

void forwardRequest(UpstreamClient& upstream, const TargetURL& target, const std::string& apiKey,
                    const httplib::Request& req, std::string body, httplib::Response& res) {
  UpstreamRequest out;
  out.method = req.method;
  out.url = outgoingURL(target, req.target);
  out.headers = forwardedRequestHeaders(req, apiKey);
  out.sendBody = !body.empty() || req.method == "POST" || req.method == "PUT" || req.method == "PATCH";
  out.body = std::move(body);

  auto started = upstream.start(std::move(out));
  if (!started) {
    plainTextAnswer(res, 502, "转发至中转站失败: " + started.error());
    return;
  }
  std::shared_ptr<UpstreamExchange> exchange = std::move(*started);
  const UpstreamHead& head = exchange->head();

  res.status = head.status;
  const auto listed = connectionListed(head.headers);
  std::optional<std::size_t> length;
  for (const auto& [name, value] : head.headers) {
    const std::string lower = toLowerASCII(name);
    if (isHopByHop(lower) || listed.contains(lower)) continue;
    if (lower == "content-length") {
      std::size_t n = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (ec == std::errc() && end == value.data() + value.size()) length = n;
      continue;  // httplib writes it from the provider's length
    }
    res.headers.emplace(name, value);
  }

  if (answerHasNoBody(req.method, head.status)) {
    // httplib answers HEAD without calling the provider, but takes the
    // length from it.
    if (req.method == "HEAD" && length && *length > 0) {
      res.set_content_provider(*length, "", [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
    }
    return;
  }
  if (length && *length == 0) return;
  if (auto whole = exchange->takeCompleteBody()) {  // curl checked it against Content-Length
    // The answer is already complete: one body, no provider, and the relay
    // connection is free for the next request at once.
    res.body = std::move(*whole);
    return;
  }
  if (length) {
    res.set_content_provider(*length, "", [exchange](std::size_t, std::size_t, httplib::DataSink& sink) {
      return exchange->streamBody([&sink](const char* d, std::size_t n) { return sink.write(d, n); });
    });
    return;
  }
  res.set_chunked_content_provider("", [exchange](std::size_t, httplib::DataSink& sink) {
    if (!exchange->streamBody([&sink](const char* d, std::size_t n) { return sink.write(d, n); })) return false;
    sink.done();
    return true;
  });
}

}  // namespace qv
