// Watching processes for the self-update hand-over: waiting for the old
// program to end, and starting the new one while watching whether it fails
// at once.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/result.h"

namespace qv {

// Waits until the process `pid` has ended, checking a few times a second, at
// most `limit`. True when it has ended (or no such process exists).
bool waitForProcessEnd(long pid, std::chrono::milliseconds limit);

// Starts a program detached from this one, as Platform::startProgram does,
// then watches it for `grace`: its exit code when it ended within that time,
// nullopt when it is still running. Fails with the platform's text when it
// cannot be started.
Result<std::optional<int>> startAndWatch(const std::filesystem::path& program, const std::vector<std::string>& args,
                                         std::chrono::milliseconds grace);

}  // namespace qv
