#include "configurator/file_glob.h"

#include <fnmatch.h>

#include <algorithm>

namespace qv {

std::vector<std::filesystem::path> globEntries(const std::filesystem::path& dir, const std::string& pattern) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return found;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto name = it->path().filename().string();
    if (::fnmatch(pattern.c_str(), name.c_str(), 0) == 0) found.push_back(it->path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace qv
