// The low-balance alert's threshold: the one setting the page stores, kept
// in "low_balance.json" in the data folder beside "session.json".
//
// The file is one JSON object {"threshold": <number>} indented by two
// spaces, without a final line break, mode 0600, replaced through a flushed
// temporary file and a rename like the session, under the data folder's
// write lock. A threshold of 0 means the alert is off, which is also what a
// missing or unreadable file means.
#pragma once

#include <filesystem>

#include "platform/platform.h"
#include "support/json.h"
#include "support/result.h"

namespace qv {

struct LowBalanceSetting {
  double Threshold = 0;

  static constexpr auto jsonFields() { return std::tuple{field("threshold", &LowBalanceSetting::Threshold)}; }
};

// "<home>/.qorvane-ai-assistant/low_balance.json".
Result<std::filesystem::path> lowBalanceFilePathIn(const Platform& platform);

// The stored threshold; 0 (off) when the file is missing, unreadable or
// holds no usable number.
double readLowBalanceThreshold(const std::filesystem::path& path);

// Checks and stores a threshold. A negative, infinite or NaN amount is
// refused with a message for the user; 0 turns the alert off.
Status writeLowBalanceThreshold(const std::filesystem::path& path, double threshold);

}  // namespace qv
