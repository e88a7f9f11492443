// Errors are values: a function that can fail returns Result<T>, whose error
// is the exact text the user sees.
#pragma once

#include <expected>
#include <string>

namespace qv {

template <class T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace qv
