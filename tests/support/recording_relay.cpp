#include "support/recording_relay.h"

#include <chrono>
#include <stdexcept>

namespace qv::testing {

RecordingRelay::RecordingRelay(std::size_t tlsRecordBytes) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  const httplib::Server::Handler any(handler);
  server_.Get(".*", any).Post(".*", any).Put(".*", any).Patch(".*", any).Delete(".*", any).Options(".*", any);
  // Enough workers for many open streams at once.
  server_.new_task_queue = [] { return new httplib::ThreadPool(64); };
  // Short keep-alive, so stopping does not wait long for idle connections.
  server_.set_keep_alive_timeout(1);
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  trustTestAuthority();
  tls_ = std::make_unique<TlsFront>(port_, tlsRecordBytes);
}

RecordingRelay::~RecordingRelay() {
  tls_.reset();
  {
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  released_.notify_all();
  server_.stop();
  thread_.join();
}

std::string RecordingRelay::origin() const { return tls_->origin(); }

std::string RecordingRelay::plainOrigin() const { return "http://127.0.0.1:" + std::to_string(port_); }

void RecordingRelay::answer(int status, std::string body, std::string contentType,
                            std::vector<std::pair<std::string, std::string>> headers) {
  std::lock_guard lock(mu_);
  streaming_ = false;
  status_ = status;
  body_ = std::move(body);
  contentType_ = std::move(contentType);
  headers_ = std::move(headers);
}

void RecordingRelay::stream(std::vector<std::string> pieces, std::string contentType) {
  std::lock_guard lock(mu_);
  streaming_ = true;
  pieces_ = std::move(pieces);
  contentType_ = std::move(contentType);
  // The first piece needs no release: index 0 is below 1. Index 1 waits until one releasePiece()
  // makes this 2.
  allowed_ = 1;
  sent_ = 0;
}

void RecordingRelay::releasePiece() {
  {
    std::lock_guard lock(mu_);
    ++allowed_;
  }
  released_.notify_all();
}

std::size_t RecordingRelay::piecesSent() const {
  std::lock_guard lock(mu_);
  return sent_;
}

std::vector<RecordedRequest> RecordingRelay::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

RecordedRequest RecordingRelay::last() const {
  std::lock_guard lock(mu_);
  return requests_.empty() ? RecordedRequest{} : requests_.back();
}

void RecordingRelay::handle(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(mu_);
  requests_.push_back(RecordedRequest::from(req));
  if (!streaming_) {
    res.status = status_;
    for (const auto& [name, value] : headers_) res.headers.emplace(name, value);
    res.set_content(body_, contentType_);
    return;
  }
  res.status = 200;
  // The provider runs after handle() returned and gave up the mutex, so it locks for itself. Its
  // index starts at 0 for each request, but the allowance is shared: after two releases, a new
  // request gets three pieces without waiting.
  res.set_chunked_content_provider(contentType_, [this](std::size_t, httplib::DataSink& sink) {
    for (std::size_t i = 0;; ++i) {
      std::string piece;
      {
        std::unique_lock lock(mu_);
        if (i >= pieces_.size()) break;
        released_.wait(lock, [&] { return closing_ || i < allowed_; });
        if (closing_) return false;
        // Copied so that the write below runs without the mutex, and a slow reader cannot block
        // releasePiece() or piecesSent().
        piece = pieces_[i];
        // Counted before the write: a fast reader may see the piece before
        // the write returns.
        ++sent_;
      }
      if (!sink.write(piece.data(), piece.size())) return false;
    }
    sink.done();
    return true;
  });
}

}  // namespace qv::testing
