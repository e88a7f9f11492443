#include "configurator/safe_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "support/utf8.h"
#include "support/strings.h"

namespace qv {

namespace {

std::string errnoText(const std::string& op, const std::filesystem::path& path, int err) {
  return op + " " + path.string() + ": " + std::generic_category().message(err);
}

// Creates the folder and every missing ancestor with mode 0755 (less the
// umask), the way the tools' own folders are usually made.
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

namespace {

// Writes the bytes to a file created or truncated with mode 0600; with
// `sync`, the data reaches stable storage before the file is closed.
Status writeWhole(const std::filesystem::path& path, const std::string& data, bool sync) {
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

// Makes a finished rename durable: the folder entry itself is flushed.
void syncFolder(const std::filesystem::path& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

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
    if (auto old = readFileBytes(path)) (void)writeWhole(withSuffix(path, ".bak"), *old, false);
  }

  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  const auto tmp = withSuffix(path, ".tmp-" + std::to_string(nanos));
  // Flushed before the rename: a crash must never leave the target empty or torn.
  if (auto wrote = writeWhole(tmp, data, true); !wrote) return wrote;

  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
    return fail("rename " + tmp.string() + " " + path.string() + ": " + std::generic_category().message(err));
  }
  syncFolder(dir);
  return {};
}

std::filesystem::path brokenCopyPath(const std::filesystem::path& path) {
  const auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return withSuffix(path, ".broken-" + std::to_string(secs));
}

void keepBrokenCopy(const std::filesystem::path& path, const std::string& bytes) {
  (void)writeWhole(brokenCopyPath(path), bytes, false);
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
