#include "support/write_lock.h"

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "os/file_lock.h"
#include "os/utf8_path.h"
#include "support/file_io.h"
#include "support/strings.h"

namespace qv {

namespace {

namespace fs = std::filesystem;

// The locks this process holds, by lock file. The operating system's lock
// is taken once per process; the thread that holds it may nest, others wait
// here so that only one thread at a time polls the system's lock.
struct Holding {
  std::thread::id owner;
  int depth = 0;
  os::LockHandle handle = os::kNoLock;
};

std::mutex holdingsMu;
std::condition_variable holdingsFree;
std::map<std::string, Holding> holdings;

std::string keyOf(const fs::path& path) {
  std::error_code ec;
  fs::path full = fs::weakly_canonical(path, ec);
  if (ec) full = fs::absolute(path, ec).lexically_normal();
  return pathToUTF8(full);
}

std::string busyText(const fs::path& path, const std::string& holder) {
  std::string text = "另一个小助理窗口正在修改配置，请稍后重试（" + pathToUTF8(path);
  if (!holder.empty()) text += " 由进程 " + holder + " 持有";
  return text + "）";
}

// The process id the holder wrote into the lock file, when it is one.
std::string holderOf(const fs::path& path) {
  auto bytes = readFileBytes(path);
  if (!bytes) return "";
  std::string id = trimSpace(*bytes);
  if (id.empty() || id.size() > 20 || id.find_first_not_of("0123456789") != std::string::npos) return "";
  return id;
}

// Drops this thread's claim on a lock it could not take from the system.
void unclaim(const std::string& key) {
  std::lock_guard lock(holdingsMu);
  holdings.erase(key);
  holdingsFree.notify_all();
}

}  // namespace

WriteLock::WriteLock(WriteLock&& other) noexcept : key_(std::move(other.key_)) { other.key_.clear(); }

WriteLock& WriteLock::operator=(WriteLock&& other) noexcept {
  if (this != &other) {
    release();
    key_ = std::move(other.key_);
    other.key_.clear();
  }
  return *this;
}

WriteLock::~WriteLock() { release(); }

void WriteLock::release() {
  if (key_.empty()) return;
  std::lock_guard lock(holdingsMu);
  auto it = holdings.find(key_);
  key_.clear();
  if (it == holdings.end() || --it->second.depth > 0) return;
  os::unlockFile(it->second.handle);
  holdings.erase(it);
  holdingsFree.notify_all();
}

Result<WriteLock> takeWriteLock(const fs::path& path, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  const std::string key = keyOf(path);
  const auto me = std::this_thread::get_id();
  {
    std::unique_lock lock(holdingsMu);
    if (auto it = holdings.find(key); it != holdings.end() && it->second.owner == me) {
      ++it->second.depth;
      return WriteLock(key);
    }
    if (!holdingsFree.wait_until(lock, deadline, [&] { return holdings.find(key) == holdings.end(); }))
      return fail(busyText(path, std::to_string(os::currentProcessID())));
    // Claimed for this thread; the system's lock is polled outside the mutex.
    holdings[key] = Holding{me, 1, os::kNoLock};
  }

  os::LockHandle handle = os::kNoLock;
  // Waiters poll at slightly different paces so they do not wake in step.
  const auto pause = std::chrono::milliseconds(10 + std::hash<std::thread::id>{}(me) % 20);
  while (os::tryLockFile(path, handle) != 0) {
    const int err = errno;
    if (err != EWOULDBLOCK && err != EAGAIN) {
      unclaim(key);
      if (err == os::ENOTLOCKFILE) return fail(os::notALockFileText(path));
      return fail("open " + pathToUTF8(path) + ": " + std::generic_category().message(err));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      unclaim(key);
      return fail(busyText(path, holderOf(path)));
    }
    std::this_thread::sleep_for(pause);
  }
  const std::string id = std::to_string(os::currentProcessID()) + "\n";
  (void)os::writeLockedFile(handle, id.data(), id.size());  // only names the holder to others
  std::lock_guard lock(holdingsMu);
  holdings[key].handle = handle;
  return WriteLock(key);
}

Result<WriteLock> lockDataFolder(const fs::path& dataFolder, std::chrono::milliseconds wait) {
  if (auto made = ensurePrivateFolder(dataFolder); !made) return fail(made.error());
  return takeWriteLock(dataFolder / kDataFolderLockName, wait);
}

}  // namespace qv
