#include "support/stop_point.h"

#include <mutex>

namespace qv {

namespace {

std::mutex& hookMutex() {
  static std::mutex mu;
  return mu;
}

std::function<void(std::string_view)>& hookSlot() {
  static std::function<void(std::string_view)> hook;
  return hook;
}

}  // namespace

void setStopPointHook(std::function<void(std::string_view step)> hook) {
  std::lock_guard lock(hookMutex());
  hookSlot() = std::move(hook);
}

void stopPoint(std::string_view step) {
  std::function<void(std::string_view)> hook;
  {
    std::lock_guard lock(hookMutex());
    hook = hookSlot();
  }
  if (hook) hook(step);
}

}  // namespace qv
