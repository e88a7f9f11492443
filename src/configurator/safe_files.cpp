#include "configurator/safe_files.h"

#include <chrono>

#include "support/file_io.h"
#include "support/utf8.h"
#include "support/strings.h"

namespace qv {

namespace {

std::filesystem::path withSuffix(const std::filesystem::path& path, const std::string& suffix) {
  std::filesystem::path p = path;
  p += suffix;
  return p;
}

}  // namespace

Status atomicWriteBytes(const std::filesystem::path& path, const std::string& data, bool backup) {
  const auto dir = path.parent_path();
  if (auto made = makeFolders(dir); !made) return made;

  if (backup) {
    if (auto old = readFileBytes(path)) (void)writeWholeFile(withSuffix(path, ".bak"), *old, false);
  }

  return replaceFileDurably(path, data);
}

std::filesystem::path brokenCopyPath(const std::filesystem::path& path) {
  const auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return withSuffix(path, ".broken-" + std::to_string(secs));
}

void keepBrokenCopy(const std::filesystem::path& path, const std::string& bytes) {
  (void)writeWholeFile(brokenCopyPath(path), bytes, false);
}

namespace {

// Invalid UTF-8 reads as U+FFFD instead of failing the whole document.
std::string replaceInvalidUTF8(const std::string& text) {
  if (isValidUTF8(text)) return text;
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t i = 0;
  while (i < text.size()) appendUTF8(out, nextCodePoint(text, i).value_or(0xFFFD));
  return out;
}

}  // namespace

Json readJSONObjectSafe(const std::filesystem::path& path) {
  auto bytes = readFileBytes(path);
  if (!bytes) return Json::object();
  if (trimSpace(*bytes).empty()) return Json::object();
  // A byte-order mark is not JSON; the reader would skip it silently, so it
  // is refused here and the file is treated as damaged.
  const bool bom = bytes->starts_with("\xEF\xBB\xBF");
  if (!bom) {
    auto parsed = parseJSON(replaceInvalidUTF8(*bytes));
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
