// PLACEHOLDER: UpdateCheckResult comes with the updater.
#pragma once

#include <tuple>

#include "support/json.h"

namespace qv {
struct UpdateCheckResult {
  static constexpr auto jsonFields() { return std::tuple{}; }
};
}  // namespace qv
