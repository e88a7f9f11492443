/*
 * Implements the one-holder lock with flock on a file that also carries the holder's process id.
 * The taker keeps its descriptor open inside PosixInstanceLock, and closing it ends the lock. A
 * query opens the same file, tests the lock and reads the id only when it is refused.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <string>

#include "platform/instance_lock.h"

namespace qv {

namespace {

class PosixInstanceLock final : public InstanceLock {
 public:
  explicit PosixInstanceLock(int fd) : fd_(fd) {}
  ~PosixInstanceLock() override { ::close(fd_); }

 private:
  int fd_;
};

long readProcessID(int fd) {
  // One byte is held back so the text stays zero-terminated for strtol: "4242\n" gives 4242, an
  // empty file 0.
  char buffer[32] = {};
  const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
  if (n <= 0) return 0;
  return std::strtol(buffer, nullptr, 10);
}

}  // namespace

Result<std::unique_ptr<InstanceLock>> tryInstanceLock(const std::filesystem::path& file, long processID) {
  // No O_TRUNC here: the lock is not ours yet, and truncating would wipe the current holder's id.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(file.string() + ": " + std::strerror(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK) return std::unique_ptr<InstanceLock>();
    return fail(file.string() + ": " + std::strerror(e));
  }
  const std::string id = std::to_string(processID) + "\n";
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, id.data(), id.size(), 0) != static_cast<ssize_t>(id.size())) {
    const int e = errno;
    ::close(fd);
    return fail(file.string() + ": " + std::strerror(e));
  }
  return std::unique_ptr<InstanceLock>(new PosixInstanceLock(fd));
}

std::optional<long> instanceLockHolder(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<long> holder;
  // A shared lock conflicts with the holder's exclusive one but not with other queries.
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) holder = readProcessID(fd);
  ::close(fd);
  return holder;
}

}  // namespace qv
