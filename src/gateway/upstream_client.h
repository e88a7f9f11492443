// The gateway's one client towards the relay. It keeps finished transfers'
// connections open and hands them to the next request, and it lets the
// caller pass the answer on piece by piece: first the head (status and
// headers), then each piece of the body the moment it arrives.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.h"

struct curl_slist;

namespace qv {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct UpstreamRequest {
  std::string method;
  std::string url;
  HeaderList headers;  // sent as given; nothing is added but Host and Content-Length
  std::string body;
  bool sendBody = false;  // false: no body and no Content-Length
};

struct UpstreamHead {
  int status = 0;
  HeaderList headers;  // in the order received
};

class UpstreamExchange;

class UpstreamClient {
 public:
  UpstreamClient();
  ~UpstreamClient();
  UpstreamClient(const UpstreamClient&) = delete;
  UpstreamClient& operator=(const UpstreamClient&) = delete;

  // Sends the request and returns once the answer's head has arrived. Fails
  // with the transfer's error text when no answer came (connection, TLS,
  // protocol). Redirects are not followed; there is no overall time limit.
  // Safe from several threads at once.
  Result<std::unique_ptr<UpstreamExchange>> start(UpstreamRequest request);

  // Makes every transfer in flight, and every later one, fail within about
  // a second; used when the gateway stops.
  void abortAll() { aborting_ = true; }

 private:
  friend class UpstreamExchange;
  struct Handle;
  std::unique_ptr<Handle> take();
  void giveBack(std::unique_ptr<Handle> handle);

  std::atomic<bool> aborting_{false};
  std::mutex mu_;
  std::vector<std::unique_ptr<Handle>> idle_;
};

// One request in flight. Used by one thread at a time.
class UpstreamExchange {
 public:
  using Sink = std::function<bool(const char* data, std::size_t size)>;

  ~UpstreamExchange();
  UpstreamExchange(const UpstreamExchange&) = delete;
  UpstreamExchange& operator=(const UpstreamExchange&) = delete;

  const UpstreamHead& head() const { return head_; }

  // Hands every piece of the body to `sink` as soon as it arrives, until the
  // answer ends. Returns false when the transfer broke, the sink refused a
  // piece, or the body was already streamed.
  bool streamBody(const Sink& sink);

  // When the whole answer already arrived with its head (the usual case for
  // a small answer), hands over the complete body; otherwise nullopt and the
  // body is to be streamed.
  std::optional<std::string> takeCompleteBody();

 private:
  friend class UpstreamClient;
  UpstreamExchange(UpstreamClient& client, std::unique_ptr<UpstreamClient::Handle> handle, UpstreamRequest request);

  Status begin();
  // Drives the transfer until `enough` or the end of the transfer.
  void pump(const std::function<bool()>& enough);
  std::string errorText() const;

  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self);

  UpstreamClient& client_;
  std::unique_ptr<UpstreamClient::Handle> handle_;
  UpstreamRequest request_;
  ::curl_slist* headerList_ = nullptr;
  UpstreamHead head_;
  bool headDone_ = false;
  bool finished_ = false;
  bool streamed_ = false;
  int result_ = 0;  // CURLcode of the finished transfer
  std::string multiError_;
  std::string pending_;  // body bytes that arrived with the head
  const Sink* sink_ = nullptr;
  bool sinkFailed_ = false;
};

}  // namespace qv
