#include "configurator/safe_files.h"

#include <chrono>

#include "platform/file_system.h"
#include "support/utf8_path.h"
#include "support/stop_point.h"
#include "files/file_io.h"
#include "support/utf8.h"
#include "support/strings.h"

namespace qv {

Status refuseReadOnly(const std::filesystem::path& path) {
  if (fileSystem().isReadOnlyFile(path)) return fail("配置文件是只读的：" + pathToUTF8(path) + "，取消只读后重试");
  return {};
}

Status atomicWriteBytes(const std::filesystem::path& linkOrPath, const std::string& data, bool backup) {
  // Dotfiles linked into place from a repository stay linked: the link's
  // target is what gets replaced (with its ".bak" beside it).
  auto target = resolveWriteTarget(linkOrPath);
  if (!target) return fail(target.error());
  const std::filesystem::path& path = *target;
  // The user marked it read-only to keep programs from changing it.
  if (auto refused = refuseReadOnly(path); !refused) return refused;
  const auto dir = path.parent_path();
  if (auto made = makeFolders(dir); !made) return made;

  if (backup) {
    if (auto old = readFileBytes(path)) {
      (void)writeWholeFile(withSuffix(path, ".bak"), *old, false);  // the backup is a courtesy; the write goes on without it
    } else {
      // A file that exists but cannot be read would be lost without a copy.
      // (A folder in the file's place is left to the rename to refuse.)
      std::error_code ec;
      auto exists = fileExists(path);
      if (!exists) return fail(exists.error());
      if (*exists && !std::filesystem::is_directory(path, ec)) return fail(old.error());
    }
  }

  if (auto replaced = replaceFileDurably(path, data); !replaced) return replaced;
  stopPoint("file.replaced");
  return {};
}

std::filesystem::path brokenCopyPath(const std::filesystem::path& path) {
  const auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return withSuffix(path, ".broken-" + std::to_string(secs));
}

void keepBrokenCopy(const std::filesystem::path& path, const std::string& bytes) {
  (void)writeWholeFile(brokenCopyPath(path), bytes, false);  // the copy is a courtesy; the fresh file is written all the same
}

Json readJSONObjectSafe(const std::filesystem::path& path) {
  auto bytes = readFileBytes(path);
  if (!bytes) return Json::object();
  if (trimSpace(*bytes).empty()) return Json::object();
  // A byte-order mark is not JSON; the reader would skip it silently, so it
  // is refused here and the file is treated as damaged.
  const bool bom = bytes->starts_with("\xEF\xBB\xBF");
  if (!bom) {
    // Invalid UTF-8 reads as U+FFFD; an escaped lone surrogate, which Node
    // programs write and read, is kept and written back as it was.
    auto parsed = parseJSON(*bytes, {.keepLoneSurrogates = true});
    if (parsed && parsed->is_object()) return std::move(*parsed);
  }
  keepBrokenCopy(path, *bytes);
  return Json::object();
}

Status writeJSONObject(const std::filesystem::path& path, const Json& object) {
  std::string bytes = encodeJSON(object, {.indent = 2, .escapeHTML = true});
  bytes += '\n';
  return atomicWriteBytes(path, bytes, true);
}

}  // namespace qv
