#include "files/file_io.h"

#include <cerrno>
#include <chrono>
#include <system_error>

#include "platform/file_system.h"
#include "support/utf8_path.h"

namespace qv {

namespace {

// A file that another program kept holding through the platform's retries.
std::string heldFileText(const std::filesystem::path& path) {
  return "文件正被其他程序占用：" + pathToUTF8(path) + "。请关闭正在使用它的工具或编辑器后重试";
}

std::string errnoText(const std::string& op, const std::filesystem::path& path, int err) {
  if (err == EBUSY) return heldFileText(path);
  return op + " " + pathToUTF8(path) + ": " + std::generic_category().message(err);
}

}  // namespace

Result<std::string> readFileBytes(const std::filesystem::path& path) {
  int fd = os::openFile(path, os::OpenFor::Read);
  if (fd < 0) return fail(errnoText("open", path, errno));
  std::string out;
  char buf[65536];
  while (true) {
    long n = os::readFile(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      int err = errno;  // EISDIR for a folder
      os::closeFile(fd);
      return fail(errnoText("read", path, err));
    }
  }
  os::closeFile(fd);
  return out;
}

Result<std::filesystem::path> resolveWriteTarget(const std::filesystem::path& path) {
  std::filesystem::path current = path;
  // The limit of link hops that POSIX systems themselves allow.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(current, ec);
    if (ec || !std::filesystem::is_symlink(status)) return current;
    auto next = std::filesystem::read_symlink(current, ec);
    if (ec) return fail("readlink " + pathToUTF8(current) + ": " + ec.message());
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return fail(errnoText("open", path, ELOOP));
}

Result<bool> fileExists(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) return false;
  if (ec) return fail("stat " + pathToUTF8(path) + ": " + ec.message());
  return true;
}

Status makeFolders(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return {};
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto up = makeFolders(dir.parent_path()); !up) return up;
  }
  if (os::makeFolder(dir, 0755) != 0) {
    int err = errno;
    if (err == EEXIST && std::filesystem::is_directory(dir, ec)) return {};
    return fail(errnoText("mkdir", dir, err));
  }
  return {};
}

Status ensurePrivateFolder(const std::filesystem::path& dir) {
  if (dir.has_parent_path()) {
    if (auto up = makeFolders(dir.parent_path()); !up) return up;
  }
  if (os::makeFolder(dir, 0700) != 0) {
    int err = errno;
    if (err != EEXIST) return fail(errnoText("mkdir", dir, err));
    bool isFolder = false, openToOthers = false;
    if (os::inspectFolder(dir, isFolder, openToOthers) != 0) return fail(errnoText("stat", dir, errno));
    if (!isFolder) return fail(errnoText("mkdir", dir, ENOTDIR));
    // Older runs made it readable by everyone; it holds tokens and keys.
    if (openToOthers) os::restrictFolder(dir);
  }
  return {};
}

Status writeWholeFile(const std::filesystem::path& path, const std::string& data, bool sync) {
  int fd = os::openFile(path, os::OpenFor::WriteTruncate);
  if (fd < 0) return fail(errnoText("open", path, errno));
  std::size_t done = 0;
  while (done < data.size()) {
    long n = os::writeFile(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      os::closeFile(fd);
      return fail(errnoText("write", path, err));
    }
    done += static_cast<std::size_t>(n);
  }
  if (sync && os::syncFile(fd) != 0) {
    int err = errno;
    os::closeFile(fd);
    return fail(errnoText("sync", path, err));
  }
  if (os::closeFile(fd) != 0) return fail(errnoText("close", path, errno));
  return {};
}

void syncFolder(const std::filesystem::path& dir) { os::syncFolder(dir); }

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
  if (os::renameOver(temporary_, target_) != 0) {
    int err = errno;
    if (err == EBUSY) return fail(heldFileText(target_));
    return fail("rename " + pathToUTF8(temporary_) + " " + pathToUTF8(target_) + ": " +
                std::generic_category().message(err));
  }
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
