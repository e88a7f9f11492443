#include "app/low_balance.h"

#include <cmath>

#include "files/file_io.h"
#include "files/data_folder.h"

namespace qv {

Result<std::filesystem::path> lowBalanceFilePathIn(const Platform& platform) {
  return dataFilePath(platform, "low_balance.json");
}

double readLowBalanceThreshold(const std::filesystem::path& path) {
  auto bytes = readFileBytes(path);
  if (!bytes) return 0;
  LowBalanceSetting setting;
  if (!decode(*bytes, setting)) return 0;
  // A file that decodes well can still hold an unusable number: -5 reads as 0.
  if (!std::isfinite(setting.Threshold) || setting.Threshold < 0) return 0;
  return setting.Threshold;
}

Status writeLowBalanceThreshold(const std::filesystem::path& path, double threshold) {
  if (!std::isfinite(threshold) || threshold < 0) return fail("提醒金额需为不小于 0 的数字");
  // Other windows, `call`s and the gateway write the data folder too: one
  // writer at a time.
  auto held = lockDataFolder(path.parent_path());
  if (!held) return fail(held.error());
  return held->replaceFile(path.filename(), encode(LowBalanceSetting{threshold}, {.indent = 2}));
}

}  // namespace qv
