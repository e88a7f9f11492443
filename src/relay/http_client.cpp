#include "relay/http_client.h"

#include <curl/curl.h>

#include <array>
#include <charconv>
#include <mutex>

#include "support/strings.h"

namespace qv {

namespace {

// Handles kept for reuse beyond this number are closed after their exchange.
constexpr std::size_t kMaxIdleHandles = 8;

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool followedRedirect(long code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

// Follows the header lines of every response of one exchange (redirects and
// interim answers included) to know whether the final response has begun:
// from then on a failure is a failure to read the body, not to send.
struct Exchange {
  std::string body;
  long code = 0;
  bool sawLocation = false;
  bool finalHeadersDone = false;

  void headerLine(std::string_view line) {
    if (line.starts_with("HTTP/")) {
      code = 0;
      sawLocation = false;
      finalHeadersDone = false;
      auto sp = line.find(' ');
      if (sp != std::string_view::npos) {
        auto rest = line.substr(sp + 1);
        std::from_chars(rest.data(), rest.data() + rest.size(), code);
      }
      return;
    }
    if (line == "\r\n" || line == "\n") {
      const bool interim = code < 200;
      const bool willFollow = followedRedirect(code) && sawLocation;
      if (!interim && !willFollow) finalHeadersDone = true;
      return;
    }
    if (line.size() >= 9 && equalFold(line.substr(0, 9), "location:")) sawLocation = true;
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

struct HttpClient::Pool {
  std::mutex mu;
  std::vector<CURL*> idle;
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
    // Connections themselves stay with each handle: libcurl does not support
    // sharing a connection cache between threads.
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }

  ~Pool() {
    for (CURL* h : idle) curl_easy_cleanup(h);
    if (share != nullptr) curl_share_cleanup(share);
  }

  CURL* take() {
    {
      std::lock_guard lock(mu);
      if (!idle.empty()) {
        CURL* h = idle.back();
        idle.pop_back();
        return h;
      }
    }
    return curl_easy_init();
  }

  void give(CURL* h) {
    // Options go, live connections stay.
    curl_easy_reset(h);
    std::lock_guard lock(mu);
    if (idle.size() < kMaxIdleHandles) {
      idle.push_back(h);
      return;
    }
    curl_easy_cleanup(h);
  }
};

HttpClient::HttpClient(std::chrono::milliseconds exchangeLimit) : limit_(exchangeLimit) {
  initCurlOnce();
  pool_ = std::make_unique<Pool>();
}

HttpClient::~HttpClient() = default;

Result<HttpResponse> HttpClient::send(const HttpRequest& request) {
  CURL* h = pool_->take();
  if (h == nullptr) return fail("cannot create an HTTP request");

  Exchange exchange;
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
  // Large bodies must not wait for a "100 Continue" that some servers never send.
  headers = curl_slist_append(headers, "Expect:");

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  if (pool_->share != nullptr) curl_easy_setopt(h, CURLOPT_SHARE, pool_->share);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limit_.count()));
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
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

  const CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  pool_->give(h);

  if (rc != CURLE_OK) {
    std::string text = errorBuffer[0] != '\0' ? std::string(errorBuffer) : std::string(curl_easy_strerror(rc));
    text = redact(trimSpace(text), request);
    if (!exchange.finalHeadersDone) return fail(text);
    HttpResponse partial;
    partial.status = static_cast<int>(status != 0 ? status : exchange.code);
    partial.body = std::move(exchange.body);
    partial.readError = std::move(text);
    return partial;
  }
  HttpResponse response;
  response.status = static_cast<int>(status);
  response.body = std::move(exchange.body);
  return response;
}

}  // namespace qv
