/*
 * Hands jobs to detached threads that share one deque and the counters idle_ and workers_, all
 * guarded by mu_; shutdown() waits for workers_ to reach zero, since detached threads cannot be
 * joined.
 */
#include "gateway/elastic_task_queue.h"

#include <thread>

namespace qv {

ElasticTaskQueue::ElasticTaskQueue(std::size_t keepIdle, std::chrono::milliseconds idleLife)
    : keepIdle_(keepIdle), idleLife_(idleLife) {}

ElasticTaskQueue::~ElasticTaskQueue() { shutdown(); }

void ElasticTaskQueue::enqueue(std::function<void()> fn) {
  std::unique_lock lock(mu_);
  jobs_.push_back(std::move(fn));
  // A notified worker counts as idle until it wakes, so the queue length is compared: with one
  // idle, a second quick job sees 2 > 1 and starts a thread.
  if (jobs_.size() <= idle_) {
    wake_.notify_one();
    return;
  }
  ++workers_;
  lock.unlock();
  try {
    std::thread([this] { work(); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the job waits for the next free worker.
    lock.lock();
    --workers_;
    if (workers_ == 0) {
      // Nobody would ever run it; run it here rather than lose it.
      auto job = std::move(jobs_.back());
      jobs_.pop_back();
      lock.unlock();
      job();
    }
  }
}

void ElasticTaskQueue::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (jobs_.empty()) {
      if (shutdown_ || idle_ >= keepIdle_) break;
      ++idle_;
      const bool woken = wake_.wait_for(lock, idleLife_, [this] { return !jobs_.empty() || shutdown_; });
      --idle_;
      if (!woken) break;
      continue;
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    job = nullptr;
    lock.lock();
  }
  // Notified under mu_, so shutdown() cannot return and let the queue be destroyed during this
  // call.
  if (--workers_ == 0) ended_.notify_all();
}

void ElasticTaskQueue::shutdown() {
  std::unique_lock lock(mu_);
  shutdown_ = true;
  wake_.notify_all();
  ended_.wait(lock, [this] { return workers_ == 0; });
}

}  // namespace qv
