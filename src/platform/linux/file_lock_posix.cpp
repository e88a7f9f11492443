#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_lock.h"

namespace qv::os {

int tryLockFile(const std::filesystem::path& path, LockHandle& handle) {
  // A link in the lock file's place is not followed (its target would be
  // truncated to a process id), and nothing but a regular file is locked.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    if (errno == ELOOP || errno == EISDIR || errno == ENXIO) errno = ENOTLOCKFILE;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = ENOTLOCKFILE;
    return -1;
  }
  // flock belongs to the open file description, so a second open in this
  // process conflicts with the first as another process's would.
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  handle = fd;
  return 0;
}

int writeLockedFile(LockHandle handle, const void* data, std::size_t size) {
  const int fd = static_cast<int>(handle);
  if (::ftruncate(fd, 0) != 0) return -1;
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

void unlockFile(LockHandle handle) {
  if (handle == kNoLock) return;
  // Closing the only descriptor releases the flock.
  ::close(static_cast<int>(handle));
}

std::uint64_t currentProcessID() { return static_cast<std::uint64_t>(::getpid()); }

}  // namespace qv::os
