// Errors are values: a function that can fail returns Result<T>, whose error
// is the exact text the user sees.
//
// Result is a [[nodiscard]] type: a call whose result is dropped does not
// compile (the build turns the warning into an error). Where ignoring a
// failure is right, the call says so: `(void)call(); // why`.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace qv {

template <class T>
class [[nodiscard]] Result : public std::expected<T, std::string> {
 public:
  using Base = std::expected<T, std::string>;
  using Base::Base;
  Result() = default;
  Result(const Base& other) : Base(other) {}
  Result(Base&& other) : Base(std::move(other)) {}
};

using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace qv
