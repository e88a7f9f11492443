#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/file_calls.h"

namespace qv::os {

int openFile(const std::filesystem::path& path, OpenFor purpose) {
  switch (purpose) {
    case OpenFor::Read: return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    case OpenFor::WriteTruncate: return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    case OpenFor::WriteNew: return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  }
  errno = EINVAL;
  return -1;
}

long readFile(int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); }

long writeFile(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }

int syncFile(int fd) { return ::fsync(fd); }

int closeFile(int fd) { return ::close(fd); }

int makeFolder(const std::filesystem::path& dir, unsigned mode) { return ::mkdir(dir.c_str(), mode); }

int inspectFolder(const std::filesystem::path& dir, bool& isFolder, bool& openToOthers) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return -1;
  isFolder = S_ISDIR(st.st_mode);
  openToOthers = (st.st_mode & 077) != 0;
  return 0;
}

void restrictFolder(const std::filesystem::path& dir) { ::chmod(dir.c_str(), 0700); }

int renameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str());
}

bool isReadOnlyFile(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Readable but not writable by its owner (0444, 0400…); a file with no
  // permission at all is an unreadable one, refused as such by the caller.
  return (st.st_mode & S_IRUSR) != 0 && (st.st_mode & S_IWUSR) == 0;
}

int stampFile(const std::filesystem::path& path, FileStamp& stamp) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  stamp.changed = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  stamp.identity = static_cast<std::uint64_t>(st.st_ino);
  return 0;
}

void syncFolder(const std::filesystem::path& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace qv::os
