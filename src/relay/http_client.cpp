#include "relay/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <memory>
#include <mutex>

#include "net/client_policy.h"
#include "net/network_proxy.h"
#include "support/strings.h"
#include "support/utf8.h"

namespace qv {

namespace {

// A Chinese lead before the HTTP library's own (English) text, for the
// failures a user can act on: a host name that does not resolve, a proxy
// that cannot be reached.
std::string failureLead(CURLcode rc, const ProxyChoice& proxy) {
  if (!proxy.shown.empty() && (rc == CURLE_COULDNT_RESOLVE_PROXY || rc == CURLE_COULDNT_CONNECT))
    return "代理 " + proxy.shown + " 连不上：";
  if (rc == CURLE_COULDNT_RESOLVE_HOST) return "找不到中转站的域名：";
  return "";
}


// Multi handles (each with its open connections) kept for reuse beyond this
// number are closed after their exchange.
constexpr std::size_t kMaxIdleHandles = 8;

constexpr int kMaxRedirects = 10;

// Follows the header lines of one response (interim answers included) to
// know whether the final response has begun: from then on a failure is a
// failure to read the body, not to send.
struct Exchange {
  std::string body;
  long code = 0;
  bool finalHeadersDone = false;

  void headerLine(std::string_view line) {
    if (line.starts_with("HTTP/")) {
      code = 0;
      finalHeadersDone = false;
      auto sp = line.find(' ');
      if (sp != std::string_view::npos) {
        auto rest = line.substr(sp + 1);
        std::from_chars(rest.data(), rest.data() + rest.size(), code);
      }
      return;
    }
    if ((line == "\r\n" || line == "\n") && code >= 200) finalHeadersDone = true;
  }
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  static_cast<Exchange*>(user)->body.append(data, size * count);
  return size * count;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  static_cast<Exchange*>(user)->headerLine(std::string_view(data, size * count));
  return size * count;
}

// Removes credentials from a text that is shown to the user.
std::string redact(std::string text, const HttpRequest& request) {
  for (const auto& [name, value] : request.headers) {
    if (!equalFold(name, "Authorization") || value.empty()) continue;
    std::string secret = value;
    if (secret.starts_with("Bearer ")) secret = secret.substr(7);
    if (!secret.empty()) text = replaceAll(std::move(text), secret, "***");
  }
  return text;
}

}  // namespace

// Each exchange gets a fresh easy handle: libcurl 7.88 keeps, across
// transfers on one handle, a pointer to the previous answer's last header,
// which it has already freed; an answer whose first header line is folded
// would be joined onto it. Connections live in multi handles instead,
// which hold the connection cache, so the next exchange on the same multi
// reuses the open connection. A multi serves one exchange at a time; the
// pool keeps a few for exchanges on several threads.
struct HttpClient::Pool {
  std::mutex mu;
  std::vector<CURLM*> idle;
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks;

  Pool() {
    share = curl_share_init();
    if (share == nullptr) return;
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data data, curl_lock_access, void* user) {
      static_cast<Pool*>(user)->shareLocks[data].lock();
    });
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data data, void* user) {
      static_cast<Pool*>(user)->shareLocks[data].unlock();
    });
    // Connections stay with each multi handle: libcurl does not support
    // sharing a connection cache between threads.
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }

  ~Pool() {
    for (CURLM* m : idle) curl_multi_cleanup(m);
    if (share != nullptr) curl_share_cleanup(share);
  }

  CURLM* take() {
    {
      std::lock_guard lock(mu);
      if (!idle.empty()) {
        CURLM* m = idle.back();
        idle.pop_back();
        return m;
      }
    }
    return curl_multi_init();
  }

  void give(CURLM* m) {
    std::lock_guard lock(mu);
    if (idle.size() < kMaxIdleHandles) {
      idle.push_back(m);
      return;
    }
    curl_multi_cleanup(m);
  }
};

namespace {

// Runs one transfer to its end on `multi`, as curl_easy_perform would (the
// transfer's own time limit applies), and returns its result.
CURLcode performOn(CURLM* multi, CURL* h) {
  if (curl_multi_add_handle(multi, h) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode rc = CURLE_OK;
  for (int running = 1; running > 0;) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      rc = CURLE_SEND_ERROR;
      break;
    }
    if (running > 0 && curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
      rc = CURLE_RECV_ERROR;
      break;
    }
  }
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) rc = msg->data.result;
  }
  curl_multi_remove_handle(multi, h);
  return rc;
}

}  // namespace

HttpClient::HttpClient(std::chrono::milliseconds exchangeLimit) : limit_(exchangeLimit) {
  initHttpLibrary();
  pool_ = std::make_unique<Pool>();
}

HttpClient::~HttpClient() = default;

Result<HttpResponse> HttpClient::send(const HttpRequest& request) {
  // A header line break would let a value start headers of its own.
  if (auto name = headerBreakingLine(request.headers)) {
    return fail("the request header " + toValidUTF8(*name) +
                " holds a line break or NUL character, so the request was not sent");
  }

  CURLM* multi = pool_->take();
  if (multi == nullptr) return fail("cannot create an HTTP request");
  // The multi handle goes back to the pool however the exchange ends.
  const std::unique_ptr<CURLM, std::function<void(CURLM*)>> kept(multi, [this](CURLM* m) { pool_->give(m); });

  const auto deadline = std::chrono::steady_clock::now() + limit_;
  const std::string firstOrigin = urlOrigin(request.url);
  std::string url = request.url;
  for (int redirects = 0;; ++redirects) {
    // Credentials go only to the origin they were given for.
    const bool sameOrigin = urlOrigin(url) == firstOrigin;
    Exchange exchange;
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
    CURL* h = handle.get();
    if (h == nullptr) return fail("cannot create an HTTP request");
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers) {
      if (!sameOrigin && equalFold(name, "Authorization")) continue;
      headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }
    // Large bodies must not wait for a "100 Continue" that some servers never send.
    headers = curl_slist_append(headers, "Expect:");

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // Redirects are followed below, by rules of our own.
    applyClientPolicy(h, url, ClientPolicy{}, errorBuffer);
    if (pool_->share != nullptr) curl_easy_setopt(h, CURLOPT_SHARE, pool_->share);
    // One limit for the whole exchange, redirects included.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, std::max<long>(1, static_cast<long>(left.count())));
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);

    if (request.method == "GET") {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "POST") {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
    } else {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    } else if (request.method == "POST") {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
    }

    const CURLcode rc = performOn(multi, h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status == 0) status = exchange.code;
    curl_off_t retryAfter = -1;
    if (curl_easy_getinfo(h, CURLINFO_RETRY_AFTER, &retryAfter) != CURLE_OK || retryAfter <= 0) retryAfter = -1;
    char* location = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
    const std::string next = location != nullptr ? std::string(location) : std::string();
    curl_slist_free_all(headers);

    const bool redirect = status >= 300 && status < 400 && !next.empty();
    if (rc != CURLE_OK) {
      const std::string text = failureLead(rc, proxyForURL(url)) + redact(transferErrorText(rc, errorBuffer), request);
      if (!exchange.finalHeadersDone || redirect) return fail(text);
      HttpResponse partial;
      partial.status = static_cast<int>(status);
      partial.body = std::move(exchange.body);
      partial.readError = std::move(text);
      partial.retryAfterSeconds = retryAfter;
      return partial;
    }
    if (!redirect) {
      HttpResponse response;
      response.status = static_cast<int>(status);
      response.body = std::move(exchange.body);
      response.retryAfterSeconds = retryAfter;
      return response;
    }

    // A request that changes something is re-sent only as itself: 307 and
    // 308 keep method and body, while the others would turn it into a GET
    // that the relay never asked for.
    const std::string code = std::to_string(status);
    if (request.method != "GET" && status != 307 && status != 308) {
      return fail("HTTP " + code + ": the server redirected the " + request.method +
                  " request elsewhere; it was not sent again as another request");
    }
    if (redirects >= kMaxRedirects) return fail("Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed");
    const std::string lower = toLowerASCII(next);
    if (!lower.starts_with("http://") && !lower.starts_with("https://")) {
      return fail("HTTP " + code + ": redirect to a protocol other than http or https");
    }
    url = next;
  }
}

}  // namespace qv
