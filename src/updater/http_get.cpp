#include "updater/http_get.h"

#include <chrono>

#include <curl/curl.h>

#include <charconv>
#include <memory>

#include "net/client_policy.h"
#include "support/strings.h"

namespace qv {

namespace {

struct Exchange {
  const HttpGetRequest& request;
  const HttpGetSink& sink;
  HttpGetOutcome outcome;
  // The answer whose headers are being read; a redirect or an interim
  // ("100 Continue") answer is replaced by the next one.
  long status = 0;
  std::int64_t declaredSize = -1;
  bool hasLocation = false;
  // When the last byte (of a header or the body) arrived.
  std::chrono::steady_clock::time_point lastByte = std::chrono::steady_clock::now();
  curl_off_t received = 0;
};

// Gives what follows the colon, leading blank included: "Content-Length: 42" yields " 42". An
// empty view means another header or one with no value.
std::string_view headerValue(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':' || !equalFold(line.substr(0, name.size()), name))
    return {};
  return line.substr(name.size() + 1);
}

void startAnswer(Exchange& x, std::string_view statusLine) {
  x.status = 0;
  x.declaredSize = -1;
  x.hasLocation = false;
  auto space = statusLine.find(' ');
  if (space == std::string_view::npos) return;
  // In "HTTP/1.1 200 OK" the space is at 8, so the three characters from 9 give 200; text that is
  // not a number leaves the status 0.
  auto code = statusLine.substr(space + 1, 3);
  std::from_chars(code.data(), code.data() + code.size(), x.status);
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  x.lastByte = std::chrono::steady_clock::now();
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    startAnswer(x, line);
    return n;
  }
  std::string trimmed = trimSpace(line);
  if (!trimmed.empty()) {
    if (auto v = headerValue(trimmed, "Content-Length"); !v.empty()) {
      std::string digits = trimSpace(v);
      std::int64_t size = -1;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
      x.declaredSize = (ec == std::errc() && end == digits.data() + digits.size() && size >= 0) ? size : -1;
    } else if (!headerValue(trimmed, "Location").empty()) {
      x.hasLocation = true;
    }
    return n;
  }
  // The blank line ends this answer's headers.
  const bool interim = x.status >= 100 && x.status < 200;
  const bool redirect = x.status >= 300 && x.status < 400 && x.hasLocation;
  if (interim || redirect) return n;
  x.outcome.answered = true;
  x.outcome.status = x.status;
  if (x.sink.onAnswer && !x.sink.onAnswer(x.status, x.declaredSize)) {
    x.outcome.stopped = true;
    return 0;
  }
  return n;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  if (x.sink.onBody && !x.sink.onBody(std::string_view(data, n))) {
    x.outcome.stopped = true;
    return 0;
  }
  return n;
}

int onTransfer(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
  auto& x = *static_cast<Exchange*>(user);
  if (x.request.cancel.stop_requested()) return 1;
  if (now != x.received) {
    x.received = now;
    x.lastByte = std::chrono::steady_clock::now();
  }
  if (x.request.stallLimit.count() > 0 && std::chrono::steady_clock::now() - x.lastByte >= x.request.stallLimit) {
    x.outcome.stalled = true;
    return 1;
  }
  return 0;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

HttpGetOutcome httpGet(const HttpGetRequest& request, const HttpGetSink& sink) {
  Exchange x{request, sink, {}};
  for (const auto& h : request.headers) {
    if (breaksHeaderLine(h)) {
      x.outcome.error = "a request header holds a line break or NUL character, so the request was not sent";
      return x.outcome;
    }
  }
  initHttpLibrary();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    x.outcome.error = "cannot start the HTTP client";
    return x.outcome;
  }
  curl_slist* list = nullptr;
  for (const auto& h : request.headers) {
    if (curl_slist* next = curl_slist_append(list, h.c_str())) list = next;
  }
  std::unique_ptr<curl_slist, HeaderListDeleter> headers(list);

  char errorText[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  applyClientPolicy(c, request.url, ClientPolicy{.followRedirects = true}, errorText);
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeLimit.count()));
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (request.bufferSize > 0) curl_easy_setopt(c, CURLOPT_BUFFERSIZE, request.bufferSize);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onTransfer);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &x);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK && !x.outcome.stopped) {
    if (x.outcome.stalled) x.outcome.error = "no data within the stall limit";
    else if (rc == CURLE_ABORTED_BY_CALLBACK) x.outcome.error = "context canceled";
    else x.outcome.error = transferErrorText(rc, errorText);
  }
  return x.outcome;
}

}  // namespace qv
