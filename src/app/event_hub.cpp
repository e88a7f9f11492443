/*
 * Formats each event once and copies it into the queue of every current subscriber, where the
 * stream's own thread collects it with next(). The hub's mutex guards the subscriber list and each
 * subscriber's mutex guards its queue; the two are never held together.
 */
#include "app/event_hub.h"

#include <algorithm>

namespace qv {

std::string formatServerSentEvent(std::string_view event, std::string_view payloadJSON) {
  std::string out = "event: ";
  out.append(event).append("\n");
  std::size_t start = 0;
  for (;;) {
    // The payload "a\nb" gives "data: a" and "data: b", and an empty payload still gives one empty
    // data line.
    auto end = payloadJSON.find('\n', start);
    out.append("data: ").append(payloadJSON.substr(start, end - start)).append("\n");
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  out.append("\n");
  return out;
}

std::optional<std::string> EventHub::Subscriber::next(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  if (!ready_.wait_for(lock, limit, [this] { return !queue_.empty(); })) return std::nullopt;
  std::string event = std::move(queue_.front());
  queue_.pop_front();
  return event;
}

std::shared_ptr<EventHub::Subscriber> EventHub::subscribe() {
  auto subscriber = std::make_shared<Subscriber>();
  std::lock_guard lock(mu_);
  subscribers_.push_back(subscriber);
  return subscriber;
}

void EventHub::unsubscribe(const std::shared_ptr<Subscriber>& subscriber) {
  std::lock_guard lock(mu_);
  std::erase(subscribers_, subscriber);
}

void EventHub::publish(std::string_view event, std::string_view payloadJSON) {
  const std::string message = formatServerSentEvent(event, payloadJSON);
  std::vector<std::shared_ptr<Subscriber>> targets;
  {
    std::lock_guard lock(mu_);
    // The copied pointers keep a subscriber alive even if it unsubscribes before its event is
    // queued.
    targets = subscribers_;
  }
  for (const auto& s : targets) {
    {
      std::lock_guard lock(s->mu_);
      s->queue_.push_back(message);
    }
    s->ready_.notify_one();
  }
}

}  // namespace qv
