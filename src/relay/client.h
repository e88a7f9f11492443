// PLACEHOLDER: the relay client is being written; this keeps the build whole.
#pragma once

#include <memory>
#include <mutex>

#include "platform/platform.h"
#include "relay/session_state.h"
#include "support/result.h"

namespace qv {

class Client {
 public:
  explicit Client(Platform& platform) : platform_(platform) {}
  SessionState GetSession() {
    std::lock_guard lock(mu_);
    return session_;
  }
  Status ClearSession() { return {}; }
  Status SetSelectedKey(const std::string&) { return {}; }

 private:
  Platform& platform_;
  std::mutex mu_;
  SessionState session_;
};

std::unique_ptr<Client> NewClient(Platform& platform);

}  // namespace qv
