#include "files/data_folder.h"

namespace qv {

Result<std::filesystem::path> dataFolderPath(const Platform& platform) {
  auto home = platform.homeDir();
  if (!home) return fail(home.error());
  return *home / kDataFolderName;
}

Result<std::filesystem::path> dataFilePath(const Platform& platform, std::string_view name) {
  auto folder = dataFolderPath(platform);
  if (!folder) return fail(folder.error());
  return *folder / name;
}

Result<WriteLock> lockDataFolder(const Platform& platform, std::chrono::milliseconds wait) {
  auto folder = dataFolderPath(platform);
  if (!folder) return fail(folder.error());
  return lockDataFolder(*folder, wait);
}

}  // namespace qv
