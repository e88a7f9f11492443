// The program's per-user data folder "<home>/.qorvane-ai-assistant" and its
// lock: every file of the folder is named here, and written through the lock
// (support/write_lock.h).
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "platform/platform.h"
#include "support/result.h"
#include "files/write_lock.h"

namespace qv {

inline constexpr const char* kDataFolderName = ".qorvane-ai-assistant";

// "<home>/.qorvane-ai-assistant"; fails with the platform's text when the
// home folder cannot be determined.
Result<std::filesystem::path> dataFolderPath(const Platform& platform);

// "<home>/.qorvane-ai-assistant/<name>".
Result<std::filesystem::path> dataFilePath(const Platform& platform, std::string_view name);

// Takes the data folder's lock, creating the folder (0700) when missing.
Result<WriteLock> lockDataFolder(const Platform& platform, std::chrono::milliseconds wait = kWriteLockWait);

}  // namespace qv
