#include "testing/fake_server.h"

#include <chrono>
#include <stdexcept>

namespace qv::testing {

RecordedRequest RecordedRequest::from(const httplib::Request& req) {
  RecordedRequest r;
  r.method = req.method;
  r.path = req.path;
  r.target = req.target;
  r.headers = req.headers;
  r.body = req.body;
  r.remotePort = req.remote_port;
  return r;
}

std::string RecordedRequest::header(const std::string& name) const {
  auto it = headers.find(name);  // httplib::Headers compares names without case
  return it == headers.end() ? "" : it->second;
}

bool RecordedRequest::hasHeader(const std::string& name) const {
  return headers.find(name) != headers.end();
}

namespace {
// The request being handled on this server thread: the body is read only
// after the pre-routing hook, so it is filled in when the answer goes out.
thread_local std::pair<const FakeServer*, std::size_t> currentRequest{nullptr, 0};
}  // namespace

FakeServer::FakeServer(std::size_t workers) : server_(std::make_unique<httplib::Server>()) {
  if (workers > 0) server_->new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
  // A client that keeps its connection open must not hold up stop() for
  // httplib's default five seconds.
  server_->set_keep_alive_timeout(1);
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    std::lock_guard lock(mu_);
    requests_.push_back(RecordedRequest::from(req));
    currentRequest = {this, requests_.size() - 1};
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server_->set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    std::lock_guard lock(mu_);
    if (currentRequest.first == this && currentRequest.second < requests_.size()) {
      requests_[currentRequest.second].body = req.body;
    }
    currentRequest = {nullptr, 0};
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeServer::~FakeServer() { stop(); }

void FakeServer::stop() {
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

std::string FakeServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeServer::reply(const std::string& method, const std::string& path, int status, const std::string& body,
                       const std::string& contentType) {
  auto handler = [status, body, contentType](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(body, contentType);
  };
  if (method == "GET") server_->Get(path, handler);
  else if (method == "POST") server_->Post(path, handler);
  else if (method == "PUT") server_->Put(path, handler);
  else if (method == "DELETE") server_->Delete(path, handler);
  else throw std::invalid_argument("method");
}

std::vector<RecordedRequest> FakeServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::size_t FakeServer::requestCount() const {
  std::lock_guard lock(mu_);
  return requests_.size();
}

RecordedRequest FakeServer::last() const {
  std::lock_guard lock(mu_);
  return requests_.empty() ? RecordedRequest{} : requests_.back();
}

std::vector<RecordedRequest> FakeServer::forwarded() const {
  std::vector<RecordedRequest> sent;
  for (auto& r : requests()) {
    if (!(r.method == "HEAD" && r.target == "/")) sent.push_back(std::move(r));
  }
  return sent;
}

RecordedRequest FakeServer::lastForwarded() const {
  auto sent = forwarded();
  return sent.empty() ? RecordedRequest{} : sent.back();
}

}  // namespace qv::testing
