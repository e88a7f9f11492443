#include "app/page_marks.h"

#include "files/file_io.h"
#include "files/data_folder.h"

namespace qv {

Result<std::filesystem::path> pageMarksPathIn(const Platform& platform) {
  return dataFilePath(platform, "page_marks.json");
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
  return held->replaceFile(path.filename(), encode(marks, {.indent = 2}));
}

}  // namespace qv
