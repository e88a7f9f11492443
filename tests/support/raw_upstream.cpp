#include "support/raw_upstream.h"

#include <algorithm>
#include <charconv>

namespace qv::testing {

RawUpstream::RawUpstream(std::string answer, bool hangUp) : answer_(std::move(answer)), hangUp_(hangUp) {
  listener_ = openTcpSocket();
  port_ = bindLoopback(listener_, 64);
  acceptor_ = std::thread([this] {
    for (;;) {
      const SocketHandle fd = acceptSocket(listener_);
      if (fd == kNoSocket) return;
      std::lock_guard lock(mu_);
      if (stopping_) {
        closeSocket(fd);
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
    for (SocketHandle fd : open_) shutdownBoth(fd);
  }
  // A connection of our own wakes the accepting thread: closing a socket
  // does not end a blocked accept() on every system.
  const SocketHandle wake = openTcpSocket();
  connectLoopback(wake, port_);
  acceptor_.join();
  closeSocket(wake);
  closeSocket(listener_);
  // Only the accepting thread adds workers, and it has been joined by now, so the list can be
  // walked without the lock.
  for (auto& w : workers_) w.join();
}

void RawUpstream::serve(SocketHandle fd) {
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
          (void)sendAll(fd, answer_);
          if (hangUp_) break;
          continue;
        }
      }
    }
    // Waits in short steps: a blocked receive is not ended by a shutdown
    // from another thread on every system.
    if (!readableWithin(fd, std::chrono::milliseconds(50))) {
      std::lock_guard lock(mu_);
      if (stopping_) break;
      continue;
    }
    const long n = receiveSome(fd, buf, sizeof buf);
    if (n <= 0) break;
    in.append(buf, static_cast<std::size_t>(n));
  }
  std::lock_guard lock(mu_);
  ++closed_;
  open_.erase(std::remove(open_.begin(), open_.end(), fd), open_.end());
  closeSocket(fd);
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

// A request counts once its body has been read in full, which is before its regular answer is
// sent.
bool RawUpstream::waitForRequests(std::size_t n, std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, limit, [&] { return heads_.size() >= n; });
}

}  // namespace qv::testing
