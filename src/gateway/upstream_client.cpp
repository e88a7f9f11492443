#include "gateway/upstream_client.h"

#include <curl/curl.h>

#include <charconv>
#include <cstring>

#include "support/strings.h"

namespace qv {

namespace {

// Idle handles kept for reuse; each keeps its connections open.
constexpr std::size_t kMaxIdleHandles = 64;

std::string_view trimLine(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

}  // namespace

// A transfer handle with its own connection cache. Handles are reused one
// request at a time, so the connections of finished transfers are reused
// without sharing any curl state between threads.
struct UpstreamClient::Handle {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  char error[CURL_ERROR_SIZE] = {};

  Handle() : multi(curl_multi_init()), easy(curl_easy_init()) {}
  ~Handle() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
  bool valid() const { return multi != nullptr && easy != nullptr; }
};

UpstreamClient::UpstreamClient() { curl_global_init(CURL_GLOBAL_DEFAULT); }

UpstreamClient::~UpstreamClient() = default;

std::unique_ptr<UpstreamClient::Handle> UpstreamClient::take() {
  {
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      auto h = std::move(idle_.back());
      idle_.pop_back();
      return h;
    }
  }
  return std::make_unique<Handle>();
}

void UpstreamClient::giveBack(std::unique_ptr<Handle> handle) {
  std::lock_guard lock(mu_);
  if (idle_.size() < kMaxIdleHandles) idle_.push_back(std::move(handle));
}

Result<std::unique_ptr<UpstreamExchange>> UpstreamClient::start(UpstreamRequest request) {
  auto handle = take();
  if (!handle->valid()) return fail("cannot create an HTTP client");
  std::unique_ptr<UpstreamExchange> exchange(new UpstreamExchange(*this, std::move(handle), std::move(request)));
  if (auto begun = exchange->begin(); !begun) return fail(begun.error());
  return exchange;
}

UpstreamExchange::UpstreamExchange(UpstreamClient& client, std::unique_ptr<UpstreamClient::Handle> handle,
                                   UpstreamRequest request)
    : client_(client), handle_(std::move(handle)), request_(std::move(request)) {}

UpstreamExchange::~UpstreamExchange() {
  // Removing an unfinished transfer closes its connection; a finished one
  // leaves the connection in the handle's cache for the next request.
  curl_multi_remove_handle(handle_->multi, handle_->easy);
  curl_easy_setopt(handle_->easy, CURLOPT_HTTPHEADER, nullptr);
  if (headerList_) curl_slist_free_all(headerList_);
  client_.giveBack(std::move(handle_));
}

Status UpstreamExchange::begin() {
  CURL* e = handle_->easy;
  handle_->error[0] = '\0';
  curl_easy_setopt(e, CURLOPT_URL, request_.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_NODELAY, 1L);
  // Through an HTTP proxy, the proxy's own CONNECT answer is not the relay's.
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, handle_->error);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &UpstreamExchange::onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &UpstreamExchange::onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);

  // Handles are reused without curl_easy_reset (which costs its buffers);
  // every option that a request sets only sometimes is put back first, the
  // body pointer included, so nothing of the previous request remains.
  curl_easy_setopt(e, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, nullptr);
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  if (request_.method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (request_.method == "GET" && !request_.sendBody) {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request_.method.c_str());
  }
  if (request_.sendBody && request_.method != "HEAD") {
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, request_.body.data());
  }

  // curl adds Accept, Content-Type (for bodies) and Expect headers of its
  // own unless told not to; the relay must see only what the client sent.
  bool hasAccept = false, hasContentType = false;
  for (const auto& [name, value] : request_.headers) {
    hasAccept = hasAccept || equalFold(name, "Accept");
    hasContentType = hasContentType || equalFold(name, "Content-Type");
    headerList_ = curl_slist_append(headerList_, (value.empty() ? name + ";" : name + ": " + value).c_str());
  }
  if (!hasAccept) headerList_ = curl_slist_append(headerList_, "Accept:");
  if (!hasContentType) headerList_ = curl_slist_append(headerList_, "Content-Type:");
  headerList_ = curl_slist_append(headerList_, "Expect:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headerList_);

  if (CURLMcode mc = curl_multi_add_handle(handle_->multi, e); mc != CURLM_OK) return fail(curl_multi_strerror(mc));
  pump([this] { return headDone_; });
  if (!headDone_) return fail(errorText());
  return {};
}

void UpstreamExchange::pump(const std::function<bool()>& enough) {
  while (!finished_) {
    int running = 0;
    CURLMcode mc = curl_multi_perform(handle_->multi, &running);
    if (mc != CURLM_OK) {
      finished_ = true;
      result_ = CURLE_RECV_ERROR;
      multiError_ = curl_multi_strerror(mc);
      break;
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(handle_->multi, &left)) {
      if (msg->msg == CURLMSG_DONE) {
        finished_ = true;
        result_ = msg->data.result;
      }
    }
    if (finished_ || enough()) break;
    if (client_.aborting_) {
      finished_ = true;
      result_ = CURLE_ABORTED_BY_CALLBACK;
      multiError_ = "the gateway is stopping";
      break;
    }
    curl_multi_poll(handle_->multi, nullptr, 0, 1000, nullptr);
  }
}

std::string UpstreamExchange::errorText() const {
  if (!multiError_.empty()) return multiError_;
  if (handle_->error[0] != '\0') return handle_->error;
  if (result_ != CURLE_OK) return curl_easy_strerror(static_cast<CURLcode>(result_));
  return "the relay closed the connection without an answer";
}

bool UpstreamExchange::streamBody(const Sink& sink) {
  if (streamed_) return false;
  streamed_ = true;
  if (!pending_.empty()) {
    if (!sink(pending_.data(), pending_.size())) return false;
    pending_.clear();
    pending_.shrink_to_fit();
  }
  sink_ = &sink;
  pump([] { return false; });
  sink_ = nullptr;
  return !sinkFailed_ && result_ == CURLE_OK;
}

std::optional<std::string> UpstreamExchange::takeCompleteBody() {
  if (streamed_ || !finished_ || result_ != CURLE_OK) return std::nullopt;
  streamed_ = true;
  return std::move(pending_);
}

std::size_t UpstreamExchange::onHeader(char* data, std::size_t size, std::size_t count, void* self) {
  auto* ex = static_cast<UpstreamExchange*>(self);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new head: interim (1xx) heads are skipped, the final one is kept.
    ex->head_ = UpstreamHead{};
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      auto code = trimLine(line.substr(space + 1)).substr(0, 3);
      std::from_chars(code.data(), code.data() + code.size(), ex->head_.status);
    }
    return n;
  }
  if (trimLine(line).empty()) {
    if (ex->head_.status >= 200) ex->headDone_ = true;
    return n;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !ex->head_.headers.empty()) {
    ex->head_.headers.back().second += " " + std::string(trimLine(line));
    return n;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  ex->head_.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trimLine(line.substr(colon + 1))));
  return n;
}

std::size_t UpstreamExchange::onBody(char* data, std::size_t size, std::size_t count, void* self) {
  auto* ex = static_cast<UpstreamExchange*>(self);
  const std::size_t n = size * count;
  if (n == 0) return 0;
  if (ex->sink_ == nullptr) {
    ex->pending_.append(data, n);
    return n;
  }
  if (!(*ex->sink_)(data, n)) {
    ex->sinkFailed_ = true;
    return 0;  // aborts the transfer
  }
  return n;
}

}  // namespace qv
