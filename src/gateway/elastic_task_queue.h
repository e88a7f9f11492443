// A task queue for cpp-httplib servers that never makes a connection wait
// for another one to finish. httplib runs each connection as one task for
// the connection's whole life, so with a fixed pool a handful of long
// streamed answers (or idle keep-alive connections) would starve every new
// request. Here a task is handed to an idle worker when there is one and to
// a new thread otherwise; workers that stay idle for a while end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include <httplib.h>

namespace qv {

class ElasticTaskQueue final : public httplib::TaskQueue {
 public:
  // Idle workers beyond `keepIdle` end at once; the others end after
  // `idleLife` without work.
  explicit ElasticTaskQueue(std::size_t keepIdle = 16, std::chrono::milliseconds idleLife = std::chrono::seconds(30));
  ~ElasticTaskQueue() override;

  void enqueue(std::function<void()> fn) override;
  // Lets the queued and running tasks finish, then returns once every
  // worker has ended.
  void shutdown() override;

 private:
  void work();

  const std::size_t keepIdle_;
  const std::chrono::milliseconds idleLife_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable ended_;
  std::deque<std::function<void()>> jobs_;
  std::size_t idle_ = 0;
  std::size_t workers_ = 0;
  bool shutdown_ = false;
};

}  // namespace qv
