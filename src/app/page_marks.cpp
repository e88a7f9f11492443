#include "app/page_marks.h"

#include "support/file_io.h"
#include "support/write_lock.h"

namespace qv {

Result<std::filesystem::path> pageMarksPathIn(const Platform& platform) {
  auto home = platform.homeDir();
  if (!home) return fail(home.error());
  return *home / ".qorvane-ai-assistant" / "page_marks.json";
}

PageMarks readPageMarks(const std::filesystem::path& path) {
  PageMarks marks;
  auto bytes = readFileBytes(path);
  if (!bytes || !decode(*bytes, marks)) return PageMarks{};
  return marks;
}

Status updatePageMarks(const std::filesystem::path& path, void (*change)(PageMarks&)) {
  auto held = lockDataFolder(path.parent_path());
  if (!held) return fail(held.error());
  PageMarks marks = readPageMarks(path);
  change(marks);
  return replaceFileDurably(path, encode(marks, {.indent = 2}));
}

}  // namespace qv
