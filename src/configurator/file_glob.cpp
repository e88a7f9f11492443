#include "configurator/file_glob.h"

#include <algorithm>

#include "support/utf8_path.h"
#include "platform/wildcard.h"

namespace qv {

std::vector<std::filesystem::path> globEntries(const std::filesystem::path& dir, const std::string& pattern) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return found;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    // Entries collected before a failed step are still returned.
    if (ec) break;
    const auto name = pathToUTF8(it->path().filename());
    if (matchFileName(pattern, name)) found.push_back(it->path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace qv
