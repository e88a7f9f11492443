#include "support/utf8_path.h"

namespace qv {

// The char8_t forms of path are UTF-8 on every system, so no #ifdef is needed.
std::filesystem::path pathFromUTF8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string pathToUTF8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace qv
