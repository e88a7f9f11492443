// PLACEHOLDER: AppConfigStatus comes with the configurator.
#pragma once

#include <tuple>

#include "support/json.h"

namespace qv {
struct AppConfigStatus {
  static constexpr auto jsonFields() { return std::tuple{}; }
};
}  // namespace qv
