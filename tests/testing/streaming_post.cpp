#include "testing/streaming_post.h"

namespace qv::testing {

StreamingPost::StreamingPost(int port, std::string path, std::string jsonBody, httplib::Headers headers) {
  thread_ = std::thread([this, port, path = std::move(path), body = std::move(jsonBody),
                         headers = std::move(headers)] {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30, 0);
    httplib::Request req;
    req.method = "POST";
    req.path = path;
    req.headers = headers;
    req.body = body;
    req.set_header("Content-Type", "application/json");
    req.content_receiver = [this](const char* data, std::size_t n, std::uint64_t, std::uint64_t) {
      std::lock_guard lock(mu_);
      received_.append(data, n);
      changed_.notify_all();
      return true;
    };
    auto res = client.send(req);
    std::lock_guard lock(mu_);
    status_ = res ? res->status : -1;
  });
}

StreamingPost::~StreamingPost() { finish(); }

bool StreamingPost::waitFor(const std::string& needle, std::chrono::seconds limit) {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, limit, [&] { return received_.find(needle) != std::string::npos; });
}

std::string StreamingPost::received() const {
  std::lock_guard lock(mu_);
  return received_;
}

int StreamingPost::finish() {
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mu_);
  return status_;
}

}  // namespace qv::testing
