// File-name wildcard matching inside one folder ("Claude_*", "openai.*").
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qv {

// Entries of `dir` whose names match `pattern`, in lexical order. An
// unreadable folder or a malformed pattern matches nothing.
std::vector<std::filesystem::path> globEntries(const std::filesystem::path& dir, const std::string& pattern);

}  // namespace qv
