#include "testing/raw_upstream.h"

#include <algorithm>
#include <charconv>

namespace qv::testing {

RawUpstream::RawUpstream(std::string answer, bool hangUp)
    : RawUpstream(Behaviour{.answers = {std::move(answer)}, .hangUp = hangUp}) {}

RawUpstream::RawUpstream(Behaviour behaviour) : behaviour_(std::move(behaviour)) {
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
      ++accepted_;
      open_.push_back(fd);
      workers_.emplace_back([this, fd] { serve(fd); });
    }
  });
  trustTestAuthority();
  tls_ = std::make_unique<TlsFront>(port_);
}

RawUpstream::~RawUpstream() {
  tls_.reset();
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
  for (auto& w : workers_) w.join();
}

namespace {

// The value of the head's Content-Length, or 0.
std::size_t contentLength(const std::string& head) {
  std::string lower = head;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  std::size_t length = 0;
  if (auto at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
    auto v = lower.c_str() + at + 17;
    while (*v == ' ') ++v;
    std::from_chars(v, lower.c_str() + lower.size(), length);
  }
  return length;
}

}  // namespace

std::string RawUpstream::nextAnswer() {
  std::lock_guard lock(mu_);
  const auto& answers = behaviour_.answers;
  if (answers.empty()) return {};
  return answers[std::min(answered_++, answers.size() - 1)];
}

void RawUpstream::serve(SocketHandle fd) {
  using Clock = std::chrono::steady_clock;
  std::string in;
  char buf[16 * 1024];
  std::size_t served = 0;     // requests read whole on this connection
  bool answeredEarly = false;  // the current request's answer went out after its head
  auto idleSince = Clock::now();
  for (;;) {
    if (!in.empty() && served > 0 && behaviour_.dropFirstReusedRequest == Behaviour::Drop::WithReset) {
      std::unique_lock lock(mu_);
      if (dropped_ == 0) {
        ++dropped_;
        lock.unlock();
        resetOnClose(fd);
        break;
      }
    }
    const auto end = in.find("\r\n\r\n");
    if (end != std::string::npos) {
      const std::string head = in.substr(0, end);
      const std::size_t length = contentLength(head);
      if (behaviour_.answerBeforeBody && !answeredEarly) {
        answeredEarly = true;
        const std::string answer = nextAnswer();
        if (!answer.empty()) (void)sendAll(fd, answer);
      }
      if (in.size() >= end + 4 + length) {
        const bool reused = served++ > 0;
        {
          std::lock_guard lock(mu_);
          heads_.push_back(head);
          bodies_.push_back(in.substr(end + 4, length));
        }
        changed_.notify_all();
        in.erase(0, end + 4 + length);
        idleSince = Clock::now();
        bool drop = false;
        if (reused && behaviour_.dropFirstReusedRequest == Behaviour::Drop::AfterReading) {
          std::lock_guard lock(mu_);
          drop = dropped_ == 0;
          if (drop) ++dropped_;
        }
        if (drop) break;
        if (answeredEarly) {
          answeredEarly = false;
          if (behaviour_.hangUp) break;
          continue;
        }
        const std::string answer = nextAnswer();
        if (!answer.empty()) {
          const std::size_t piece = behaviour_.writeInPiecesOf ? behaviour_.writeInPiecesOf : answer.size();
          for (std::size_t at = 0; at < answer.size(); at += piece) {
            if (!sendAll(fd, std::string_view(answer).substr(at, piece))) break;
          }
          if (behaviour_.hangUp) break;
          idleSince = Clock::now();
          continue;
        }
        if (behaviour_.hangUp) break;
      }
    }
    auto step = std::chrono::milliseconds(50);
    const auto idleLimit = behaviour_.closeIdleAfter;
    if (idleLimit.count() > 0 && in.empty()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(idleSince + idleLimit - Clock::now());
      if (left.count() <= 0) break;
      step = std::min(step, left);
    }
    // Waits in short steps: a blocked receive is not ended by a shutdown
    // from another thread on every system.
    if (!readableWithin(fd, step)) {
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

std::vector<std::string> RawUpstream::bodies() const {
  std::lock_guard lock(mu_);
  return bodies_;
}

std::size_t RawUpstream::connections() const {
  std::lock_guard lock(mu_);
  return accepted_;
}

std::size_t RawUpstream::dropped() const {
  std::lock_guard lock(mu_);
  return dropped_;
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
