// Program events for the browsers of the serve transport: every open
// "/events" stream gets each event published while it is open, as a
// server-sent event.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// "event: <name>\ndata: <line>\n...\n\n": one data line per line of the
// payload, as the server-sent events format requires.
std::string formatServerSentEvent(std::string_view event, std::string_view payloadJSON);

class EventHub {
 public:
  // One open stream's queue of formatted events.
  class Subscriber {
   public:
    // The next event, waiting up to `limit`; nullopt when none came.
    std::optional<std::string> next(std::chrono::milliseconds limit);

   private:
    friend class EventHub;
    std::mutex mu_;
    std::condition_variable ready_;
    std::deque<std::string> queue_;
  };

  std::shared_ptr<Subscriber> subscribe();
  void unsubscribe(const std::shared_ptr<Subscriber>& subscriber);
  // Queues the event for every current subscriber. Safe from any thread.
  void publish(std::string_view event, std::string_view payloadJSON);

 private:
  std::mutex mu_;
  std::vector<std::shared_ptr<Subscriber>> subscribers_;
};

}  // namespace qv
