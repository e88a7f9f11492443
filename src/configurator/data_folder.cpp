/*
 * Keeps small name-to-text tables as JSON files in one folder under the user's home. A plain read
 * or write goes straight to the file, while a change runs read, edit and write as one step under
 * the folder's lock. writeDataTable takes no lock of its own, so code that alters existing entries
 * goes through updateDataTable.
 */
#include "configurator/data_folder.h"

#include "configurator/catalogue.h"
#include "configurator/safe_files.h"
#include "support/json.h"
#include "support/write_lock.h"

namespace qv {

std::filesystem::path dataFolder(const Platform& platform) {
  return homeFolder(platform) / ".qorvane-ai-assistant";
}

Result<std::map<std::string, std::string>> readDataTable(const Platform& platform, const std::string& fileName) {
  auto text = readFileBytes(dataFolder(platform) / fileName);
  if (!text) return fail(text.error());
  std::map<std::string, std::string> table;
  if (auto r = decode(*text, table); !r) return fail(r.error());
  return table;
}

Status writeDataTable(const Platform& platform, const std::string& fileName,
                      const std::map<std::string, std::string>& table) {
  const auto dir = dataFolder(platform);
  (void)ensurePrivateFolder(dir);  // a failure shows in the write below
  return atomicWriteBytes(dir / fileName, encode(table, {.indent = 2}), false);
}

Result<std::map<std::string, std::string>> updateDataTable(
    const Platform& platform, const std::string& fileName,
    const std::function<void(std::map<std::string, std::string>&)>& change) {
  // `held` lives until the function returns, so the lock spans both read and write; locking only
  // the write could drop an entry stored in between.
  auto held = lockDataFolder(dataFolder(platform));
  if (!held) return fail(held.error());
  auto table = readDataTable(platform, fileName);
  std::map<std::string, std::string> next = table ? std::move(*table) : std::map<std::string, std::string>{};
  change(next);
  if (auto wrote = writeDataTable(platform, fileName, next); !wrote) return fail(wrote.error());
  return next;
}

}  // namespace qv
