#include "platform/file_system.h"

#include <atomic>
#include <cerrno>
#include <system_error>
#include <utility>

#include "support/utf8_path.h"

namespace qv {

namespace {

std::string errnoText(const std::string& op, const std::filesystem::path& path, int err) {
  if (err == EBUSY) return heldFileText(path);
  return op + " " + pathToUTF8(path) + ": " + std::generic_category().message(err);
}

const FileSystem& systemFiles() {
  static const FileSystem files;
  return files;
}

std::atomic<const FileSystem*> inUse{nullptr};

}  // namespace

std::string heldFileText(const std::filesystem::path& path) {
  return "文件正被其他程序占用：" + pathToUTF8(path) + "。请关闭正在使用它的工具或编辑器后重试";
}

const FileSystem& fileSystem() {
  const FileSystem* files = inUse.load();
  return files != nullptr ? *files : systemFiles();
}

UseFileSystem::UseFileSystem(const FileSystem& files) : before_(inUse.exchange(&files)) {}

UseFileSystem::~UseFileSystem() { inUse.store(before_); }

Status FileSystem::readPieces(const std::filesystem::path& path,
                              const std::function<void(std::string_view)>& take) const {
  int fd = os::openFile(path, os::OpenFor::Read);
  if (fd < 0) return fail(errnoText("open", path, errno));
  char buf[65536];
  while (true) {
    long n = os::readFile(fd, buf, sizeof buf);
    if (n > 0) {
      take(std::string_view(buf, static_cast<std::size_t>(n)));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      int err = errno;  // EISDIR for a folder
      os::closeFile(fd);
      return fail(errnoText("read", path, err));
    }
  }
  os::closeFile(fd);
  return {};
}

Result<std::string> FileSystem::readFile(const std::filesystem::path& path) const {
  std::string out;
  if (auto read = readPieces(path, [&](std::string_view piece) { out.append(piece); }); !read)
    return fail(read.error());
  return out;
}

namespace {

class SystemWritableFile : public WritableFile {
 public:
  SystemWritableFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~SystemWritableFile() override {
    if (fd_ >= 0) os::closeFile(fd_);
  }

  Status append(std::string_view data) override {
    while (!data.empty()) {
      const long n = os::writeFile(fd_, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return fail(errnoText("write", path_, n < 0 ? errno : EIO));
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

  Status sync() override {
    if (os::syncFile(fd_) != 0) return fail(errnoText("sync", path_, errno));
    return {};
  }

  Status close() override {
    const int fd = std::exchange(fd_, -1);
    if (os::closeFile(fd) != 0) return fail(errnoText("close", path_, errno));
    return {};
  }

 private:
  std::filesystem::path path_;
  int fd_;
};

}  // namespace

Result<std::unique_ptr<WritableFile>> FileSystem::openForWriting(const std::filesystem::path& path,
                                                                 FileWrite how) const {
  int fd = os::openFile(path, how.mustBeNew ? os::OpenFor::WriteNew : os::OpenFor::WriteTruncate);
  if (fd < 0) return fail(errnoText("open", path, errno));
  return std::unique_ptr<WritableFile>(std::make_unique<SystemWritableFile>(path, fd));
}

Status FileSystem::writeFile(const std::filesystem::path& path, std::string_view data, FileWrite how) const {
  auto file = openForWriting(path, how);
  if (!file) return fail(file.error());
  if (auto wrote = (*file)->append(data); !wrote) return wrote;
  if (how.sync) {
    if (auto synced = (*file)->sync(); !synced) return synced;
  }
  return (*file)->close();
}

Result<bool> FileSystem::makeFolder(const std::filesystem::path& dir, unsigned mode) const {
  if (os::makeFolder(dir, mode) == 0) return true;
  const int err = errno;
  std::error_code ec;
  if (err == EEXIST && std::filesystem::is_directory(dir, ec)) return false;
  return fail(errnoText("mkdir", dir, err));
}

Result<bool> FileSystem::exists(const std::filesystem::path& path) const {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) return false;
  if (ec) return fail("stat " + pathToUTF8(path) + ": " + ec.message());
  return true;
}

Result<std::filesystem::path> FileSystem::finalTarget(const std::filesystem::path& path) const {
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

Status FileSystem::removeFile(const std::filesystem::path& path) const {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (ec) return fail("remove " + pathToUTF8(path) + ": " + ec.message());
  return {};
}

Status FileSystem::renameOver(const std::filesystem::path& from, const std::filesystem::path& to) const {
  if (os::renameOver(from, to) == 0) return {};
  const int err = errno;
  if (err == EBUSY) return fail(heldFileText(to));
  return fail("rename " + pathToUTF8(from) + " " + pathToUTF8(to) + ": " + std::generic_category().message(err));
}

void FileSystem::syncFolder(const std::filesystem::path& dir) const { os::syncFolder(dir); }

Result<bool> FileSystem::folderOpenToOthers(const std::filesystem::path& dir) const {
  bool isFolder = false, openToOthers = false;
  if (os::inspectFolder(dir, isFolder, openToOthers) != 0) return fail(errnoText("stat", dir, errno));
  if (!isFolder) return fail(errnoText("mkdir", dir, ENOTDIR));
  return openToOthers;
}

void FileSystem::restrictFolder(const std::filesystem::path& dir) const { os::restrictFolder(dir); }

bool FileSystem::isReadOnlyFile(const std::filesystem::path& path) const { return os::isReadOnlyFile(path); }

Result<bool> FileSystem::tryLockFile(const std::filesystem::path& path, os::LockHandle& handle) const {
  if (os::tryLockFile(path, handle) == 0) return true;
  const int err = errno;
  if (err == EWOULDBLOCK || err == EAGAIN) return false;
  if (err == os::ENOTLOCKFILE) return fail(os::notALockFileText(path));
  return fail("open " + pathToUTF8(path) + ": " + std::generic_category().message(err));
}

std::optional<os::FileStamp> FileSystem::stampFile(const std::filesystem::path& path) const {
  os::FileStamp stamp;
  if (os::stampFile(path, stamp) != 0) return std::nullopt;
  return stamp;
}

}  // namespace qv
