// The application's per-user data folder ".qorvane-ai-assistant" in the home
// folder, and its small string tables ("app_paths.json", "app_exe_paths.json").
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "platform/platform.h"
#include "support/result.h"
#include "files/data_folder.h"

namespace qv {

std::filesystem::path dataFolder(const Platform& platform);

// Reads a table file of the data folder: a JSON object of texts. A missing,
// unreadable or malformed file is an error; JSON null is an empty table.
Result<std::map<std::string, std::string>> readDataTable(const Platform& platform, const std::string& fileName);

// Writes a table file of the data folder whose lock the caller holds:
// two-space indentation, names in ascending order, no final line feed, mode
// 0600, through a temporary file without ".bak".
Status writeDataTable(const WriteLock& held, const std::string& fileName,
                      const std::map<std::string, std::string>& table);

// Changes a table file under the data folder's write lock: reads it (a
// missing or damaged file as an empty table), lets `change` alter it and
// writes it back, so entries another process wrote meanwhile are kept.
// Returns the table as written.
Result<std::map<std::string, std::string>> updateDataTable(
    const Platform& platform, const std::string& fileName,
    const std::function<void(std::map<std::string, std::string>&)>& change);

}  // namespace qv
