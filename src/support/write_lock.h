// One writer at a time across processes, in the manner of a lock file: take
// the lock (waiting a bounded time), do the read-change-write, release. The
// window, `serve`, `call` and the background gateway may all run at once;
// every read-change-write of the data folder's files and of a tool's files
// holds the data folder's lock, so none of them loses another's change.
//
//   auto held = lockDataFolder(folder);
//   if (!held) return fail(held.error());
//   ... read, change, write ...            // released when `held` ends
//
// Within a process the lock is re-entrant for the thread that holds it (a
// configure that saves the gateway's file while holding it goes on at once);
// other threads of the process wait their turn as other processes do. The
// lock is the operating system's (flock, LockFileEx): a process that ends or
// crashes releases it, so a lock file left behind never blocks anybody.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "support/result.h"

namespace qv {

// How long a writer waits for the lock before giving up with an error.
inline constexpr std::chrono::milliseconds kWriteLockWait{10000};

// "write.lock" in the data folder.
inline constexpr const char* kDataFolderLockName = "write.lock";

// A held lock; releases it when it ends. Move-only.
class WriteLock {
 public:
  WriteLock(WriteLock&& other) noexcept;
  WriteLock& operator=(WriteLock&& other) noexcept;
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;
  ~WriteLock();

  // Releases the lock before the end of the scope.
  void release();

 private:
  friend Result<WriteLock> takeWriteLock(const std::filesystem::path&, std::chrono::milliseconds);
  explicit WriteLock(std::string key) : key_(std::move(key)) {}
  std::string key_;  // empty once released or moved from
};

// Takes the lock file at `path` (created 0600 when missing; its folder must
// exist) and writes this process's id into it, waiting at most `wait` for
// another holder. After the wait it fails with
// "另一个小助理窗口正在修改配置，请稍后重试（<lock file> 由进程 <id> 持有）";
// a lock file that cannot be opened fails with the file system's text.
Result<WriteLock> takeWriteLock(const std::filesystem::path& path,
                                std::chrono::milliseconds wait = kWriteLockWait);

// The data folder's lock: creates the folder (0700) when missing and takes
// "<folder>/write.lock".
Result<WriteLock> lockDataFolder(const std::filesystem::path& dataFolder,
                                 std::chrono::milliseconds wait = kWriteLockWait);

}  // namespace qv
