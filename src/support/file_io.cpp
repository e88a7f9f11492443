#include "support/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

namespace qv {

namespace {

std::string errnoText(const std::string& op, const std::filesystem::path& path, int err) {
  return op + " " + path.string() + ": " + std::generic_category().message(err);
}

}  // namespace

Result<std::string> readFileBytes(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errnoText("open", path, errno));
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      int err = errno;  // EISDIR for a folder
      ::close(fd);
      return fail(errnoText("read", path, err));
    }
  }
  ::close(fd);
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
    if (ec) return fail("readlink " + current.string() + ": " + ec.message());
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return fail(errnoText("open", path, ELOOP));
}

Result<bool> fileExists(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) return false;
  if (ec) return fail("stat " + path.string() + ": " + ec.message());
  return true;
}

Status makeFolders(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return {};
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto up = makeFolders(dir.parent_path()); !up) return up;
  }
  if (::mkdir(dir.c_str(), 0755) != 0) {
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
  if (::mkdir(dir.c_str(), 0700) != 0) {
    int err = errno;
    if (err != EEXIST) return fail(errnoText("mkdir", dir, err));
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return fail(errnoText("stat", dir, errno));
    if (!S_ISDIR(st.st_mode)) return fail(errnoText("mkdir", dir, ENOTDIR));
    // Older runs made it readable by everyone; it holds tokens and keys.
    if ((st.st_mode & 077) != 0) ::chmod(dir.c_str(), 0700);
  }
  return {};
}

Status writeWholeFile(const std::filesystem::path& path, const std::string& data, bool sync) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errnoText("open", path, errno));
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(errnoText("write", path, err));
    }
    done += static_cast<std::size_t>(n);
  }
  if (sync && ::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    return fail(errnoText("sync", path, err));
  }
  if (::close(fd) != 0) return fail(errnoText("close", path, errno));
  return {};
}

void syncFolder(const std::filesystem::path& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

Status replaceFileDurably(const std::filesystem::path& path, const std::string& data) {
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  std::filesystem::path tmp = path;
  tmp += ".tmp-" + std::to_string(nanos);
  // Flushed before the rename: a crash must never leave the target empty or torn.
  if (auto wrote = writeWholeFile(tmp, data, true); !wrote) return wrote;
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
    return fail("rename " + tmp.string() + " " + path.string() + ": " + std::generic_category().message(err));
  }
  syncFolder(path.parent_path());
  return {};
}

}  // namespace qv
