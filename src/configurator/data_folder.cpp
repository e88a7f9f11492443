#include "configurator/data_folder.h"

#include "configurator/catalogue.h"
#include "configurator/safe_files.h"
#include "support/json.h"
#include "files/data_folder.h"

namespace qv {

std::filesystem::path dataFolder(const Platform& platform) {
  // Without a home folder, a relative path that no write will find.
  return dataFolderPath(platform).value_or(std::filesystem::path(kDataFolderName));
}

Result<std::map<std::string, std::string>> readDataTable(const Platform& platform, const std::string& fileName) {
  auto text = readFileBytes(dataFolder(platform) / fileName);
  if (!text) return fail(text.error());
  std::map<std::string, std::string> table;
  if (auto r = decode(*text, table); !r) return fail(r.error());
  return table;
}

Status writeDataTable(const WriteLock& held, const std::string& fileName,
                      const std::map<std::string, std::string>& table) {
  return atomicWriteBytes(held.folder() / fileName, encode(table, {.indent = 2}), false);
}

Result<std::map<std::string, std::string>> updateDataTable(
    const Platform& platform, const std::string& fileName,
    const std::function<void(std::map<std::string, std::string>&)>& change) {
  auto held = lockDataFolder(platform);
  if (!held) return fail(held.error());
  auto table = readDataTable(platform, fileName);
  std::map<std::string, std::string> next = table ? std::move(*table) : std::map<std::string, std::string>{};
  change(next);
  if (auto wrote = writeDataTable(*held, fileName, next); !wrote) return fail(wrote.error());
  return next;
}

}  // namespace qv
