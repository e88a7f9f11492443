// Order keys as Cherry Studio sorts its providers and models: the keys of
// the `fractional-indexing` rules (base-62 digits, a letter head that fixes
// the length of the integer part, no trailing "0"). Keys that break the
// rules make the app throw when something is moved next to them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qv {

// Whether the key follows the rules.
bool validOrderKey(const std::string& key);

// A key between `before` and `after` (nullopt: open end); nullopt when one
// of them is invalid, they are out of order, or no key is left there.
std::optional<std::string> orderKeyBetween(const std::optional<std::string>& before,
                                           const std::optional<std::string>& after);

// `count` increasing keys from the start of an empty list: a0, a1, ... a9,
// aA, ... az, b00, ...
std::vector<std::string> firstOrderKeys(std::size_t count);

}  // namespace qv
