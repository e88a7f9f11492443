#include "files/file_io.h"

#include <chrono>
#include <system_error>

#include "platform/file_system.h"

namespace qv {

Result<std::string> readFileBytes(const std::filesystem::path& path) { return fileSystem().readFile(path); }

Result<std::filesystem::path> resolveWriteTarget(const std::filesystem::path& path) {
  return fileSystem().finalTarget(path);
}

Result<bool> fileExists(const std::filesystem::path& path) { return fileSystem().exists(path); }

Status makeFolders(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return {};
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto up = makeFolders(dir.parent_path()); !up) return up;
  }
  if (auto made = fileSystem().makeFolder(dir, 0755); !made) return fail(made.error());
  return {};
}

Status ensurePrivateFolder(const std::filesystem::path& dir) {
  if (dir.has_parent_path()) {
    if (auto up = makeFolders(dir.parent_path()); !up) return up;
  }
  const FileSystem& files = fileSystem();
  auto made = files.makeFolder(dir, 0700);
  if (made && *made) return {};
  if (!made) {
    // Something else in the folder's place (a file, a dangling link) is
    // named by the folder check below.
    std::error_code ec;
    const auto there = std::filesystem::symlink_status(dir, ec).type();
    if (there == std::filesystem::file_type::not_found || there == std::filesystem::file_type::none)
      return fail(made.error());
  }
  auto openToOthers = files.folderOpenToOthers(dir);
  if (!openToOthers) return fail(openToOthers.error());
  // Older runs made it readable by everyone; it holds tokens and keys.
  if (*openToOthers) files.restrictFolder(dir);
  return {};
}

Status writeWholeFile(const std::filesystem::path& path, const std::string& data, bool sync) {
  return fileSystem().writeFile(path, data, {.sync = sync});
}

void syncFolder(const std::filesystem::path& dir) { fileSystem().syncFolder(dir); }

FileReplacement::FileReplacement(std::filesystem::path target) : target_(std::move(target)) {
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  temporary_ = withSuffix(target_, ".tmp-" + std::to_string(nanos));
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : target_(std::move(other.target_)), temporary_(std::move(other.temporary_)) {
  other.temporary_.clear();
}

FileReplacement::~FileReplacement() {
  if (temporary_.empty()) return;
  // A full disk must not stay full because of our leftover.
  std::error_code ec;
  std::filesystem::remove(temporary_, ec);
}

Status FileReplacement::write(const std::string& data, bool sync) { return writeWholeFile(temporary_, data, sync); }

Status FileReplacement::commit() {
  if (auto renamed = fileSystem().renameOver(temporary_, target_); !renamed) return renamed;
  temporary_.clear();
  syncFolder(target_.parent_path());
  return {};
}

Status replaceFileDurably(const std::filesystem::path& path, const std::string& data) {
  FileReplacement replacement(path);
  // Flushed before the rename: a crash must never leave the target empty or torn.
  if (auto wrote = replacement.write(data); !wrote) return wrote;
  return replacement.commit();
}

std::filesystem::path withSuffix(const std::filesystem::path& path, const std::string& suffix) {
  std::filesystem::path p = path;
  p += suffix;
  return p;
}

}  // namespace qv
