// The relay client's one HTTP client (libcurl underneath).
//
// Each exchange has one time limit for the whole of it: connecting, sending,
// waiting and reading the entire body. Redirects are followed (at most 10,
// http and https only); a request other than GET follows only 307 and 308,
// which keep its method and body, and fails on the others rather than
// become another request. "Authorization" goes only to the first origin.
// A header holding CR, LF or NUL is never sent. Proxies come from the usual environment variables
// (http_proxy, https_proxy, no_proxy, all_proxy), else from the user's system
// setting (net/network_proxy.h), never for loopback hosts; certificates are verified.
// Connections are kept open and reused by later exchanges.
//
// Safe to use from several threads at once: each exchange runs on an easy
// handle of its own, taken from an idle pool that keeps the handles' live
// connections; DNS answers and TLS sessions are shared between the handles.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/url.h"
#include "support/result.h"

namespace qv {

struct HttpRequest {
  std::string method;  // "GET", "POST", "PUT" or "DELETE"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;  // absent: no body at all
};

struct HttpResponse {
  int status = 0;
  std::string body;  // as much as arrived
  // Set when the response began (the status and headers arrived) but its
  // body could not be read completely; `body` then holds what was read.
  std::string readError;
  // The "Retry-After" header in seconds; -1 when the answer has none.
  std::int64_t retryAfterSeconds = -1;
};

class HttpClient {
 public:
  explicit HttpClient(std::chrono::milliseconds exchangeLimit);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Runs one exchange. Fails when the request could not be sent or no
  // response arrived (connection, TLS, time limit, malformed URL); the error
  // is the HTTP library's readable text. The value of an "Authorization"
  // header never appears in an error text.
  Result<HttpResponse> send(const HttpRequest& request);

 private:
  struct Pool;
  std::chrono::milliseconds limit_;
  std::unique_ptr<Pool> pool_;
};

}  // namespace qv
