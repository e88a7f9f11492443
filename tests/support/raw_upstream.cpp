#include "support/raw_upstream.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

namespace qv::testing {

RawUpstream::RawUpstream(std::string answer, bool hangUp) : answer_(std::move(answer)), hangUp_(hangUp) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener_, 64);
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] {
    for (;;) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      std::lock_guard lock(mu_);
      if (stopping_) {
        ::close(fd);
        return;
      }
      open_.push_back(fd);
      workers_.emplace_back([this, fd] { serve(fd); });
    }
  });
}

RawUpstream::~RawUpstream() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }
  ::shutdown(listener_, SHUT_RDWR);
  ::close(listener_);
  acceptor_.join();
  for (auto& w : workers_) w.join();
}

void RawUpstream::serve(int fd) {
  std::string in;
  char buf[16 * 1024];
  for (;;) {
    const auto end = in.find("\r\n\r\n");
    if (end != std::string::npos) {
      std::string head = in.substr(0, end);
      std::size_t length = 0;
      std::string lower = head;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
      if (auto at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
        auto v = lower.c_str() + at + 17;
        while (*v == ' ') ++v;
        std::from_chars(v, lower.c_str() + lower.size(), length);
      }
      if (in.size() >= end + 4 + length) {
        in.erase(0, end + 4 + length);
        {
          std::lock_guard lock(mu_);
          heads_.push_back(head);
        }
        changed_.notify_all();
        if (!answer_.empty()) {
          (void)::send(fd, answer_.data(), answer_.size(), MSG_NOSIGNAL);
          if (hangUp_) break;
          continue;
        }
      }
    }
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, static_cast<std::size_t>(n));
  }
  std::lock_guard lock(mu_);
  ++closed_;
  open_.erase(std::remove(open_.begin(), open_.end(), fd), open_.end());
  ::close(fd);
  changed_.notify_all();
}

std::vector<std::string> RawUpstream::heads() const {
  std::lock_guard lock(mu_);
  return heads_;
}

bool RawUpstream::waitForClosed(std::size_t n, std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, limit, [&] { return closed_ >= n; });
}

bool RawUpstream::waitForRequests(std::size_t n, std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, limit, [&] { return heads_.size() >= n; });
}

}  // namespace qv::testing
