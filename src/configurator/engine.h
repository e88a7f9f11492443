// PLACEHOLDER: the configurator engine is being written.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace qv {
class Engine {
 public:
  explicit Engine(Platform& platform) : platform_(platform) {}

 private:
  Platform& platform_;
};
std::unique_ptr<Engine> NewEngine(Platform& platform);
}  // namespace qv
