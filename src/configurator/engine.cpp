#include "configurator/engine.h"

namespace qv {
std::unique_ptr<Engine> NewEngine(Platform& platform) { return std::make_unique<Engine>(platform); }
}  // namespace qv
