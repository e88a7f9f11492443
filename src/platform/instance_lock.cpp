#include "platform/instance_lock.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/file_lock.h"
#include "support/utf8_path.h"

namespace qv {

namespace {

class HeldLock final : public InstanceLock {
 public:
  explicit HeldLock(os::LockHandle handle) : handle_(handle) {}
  ~HeldLock() override { os::unlockFile(handle_); }

 private:
  os::LockHandle handle_;
};

}  // namespace

Result<std::unique_ptr<InstanceLock>> tryInstanceLock(const std::filesystem::path& file, long processID) {
  os::LockHandle handle = os::kNoLock;
  if (os::tryLockFile(file, handle) != 0) {
    if (errno == EWOULDBLOCK) return std::unique_ptr<InstanceLock>();
    if (errno == os::ENOTLOCKFILE) return fail(os::notALockFileText(file));
    return fail(pathToUTF8(file) + ": " + std::strerror(errno));
  }
  const std::string id = std::to_string(processID) + "\n";
  if (os::writeLockedFile(handle, id.data(), id.size()) != 0) {
    const int e = errno;
    os::unlockFile(handle);
    return fail(pathToUTF8(file) + ": " + std::strerror(e));
  }
  return std::unique_ptr<InstanceLock>(new HeldLock(handle));
}

std::optional<long> instanceLockHolder(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return std::nullopt;
  os::LockHandle handle = os::kNoLock;
  if (os::tryLockFile(file, handle) == 0) {
    os::unlockFile(handle);
    return std::nullopt;
  }
  if (errno != EWOULDBLOCK) return std::nullopt;
  // The holder writes its id right after it takes the lock: a file still
  // empty is read again for a moment rather than named as process 0.
  long id = 0;
  for (int tries = 0; tries < 100 && id <= 0; ++tries) {
    if (tries > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(file, std::ios::binary);
    std::string text;
    std::getline(in, text);
    id = std::strtol(text.c_str(), nullptr, 10);
  }
  return id;
}

}  // namespace qv
