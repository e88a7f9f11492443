// One writer at a time across processes, in the manner of a lock file: take
// the lock (waiting a bounded time), do the read-change-write, release. The
// window, `serve`, `call` and the background gateway may all run at once;
// every read-change-write of the data folder's files and of a tool's files
// holds the data folder's lock, so none of them loses another's change.
//
//   auto held = lockDataFolder(folder);
//   if (!held) return fail(held.error());
//   ... read ...
//   return held->replaceFile("session.json", bytes);   // released when `held` ends
//
// The files the lock guards are written only through it: replaceFile (or a
// FileReplacement from beginReplacement, whose commit is the rename and whose
// end without a commit the rollback) and removeFile name a file of the
// lock's folder.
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

#include "files/file_io.h"
#include "support/result.h"

namespace qv {

// How long a writer waits for the lock before giving up with an error.
inline constexpr std::chrono::milliseconds kWriteLockWait{10000};

// "write.lock" in the data folder.
inline constexpr const char* kDataFolderLockName = "write.lock";

// Which of the program's processes holds a lock: the lock file says
// "<process id> <window|serve|call|gateway>", and a writer that finds it held
// names the holder in its error.
enum class LockHolder { Window, Serve, Call, Gateway };

// Names this process in the lock files it takes from now on (a window unless
// said otherwise). Set once at start, before any lock is taken.
void setLockHolder(LockHolder holder);

// A held lock; releases it when it ends. Move-only.
class WriteLock {
 public:
  // The folder whose files the lock guards (that of the lock file).
  const std::filesystem::path& folder() const { return folder_; }

  // Replaces the file `name` of the lock's folder with `data`, durably
  // (replaceFileDurably).
  Status replaceFile(const std::filesystem::path& name, const std::string& data) const;
  // Starts a replacement of the file `name` of the lock's folder.
  FileReplacement beginReplacement(const std::filesystem::path& name) const;
  // Removes the file `name` of the lock's folder; a missing file is no error.
  Status removeFile(const std::filesystem::path& name) const;

  WriteLock(WriteLock&& other) noexcept;
  WriteLock& operator=(WriteLock&& other) noexcept;
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;
  ~WriteLock();

  // Releases the lock before the end of the scope.
  void release();

 private:
  friend Result<WriteLock> takeWriteLock(const std::filesystem::path&, std::chrono::milliseconds);
  WriteLock(std::string key, std::filesystem::path folder) : key_(std::move(key)), folder_(std::move(folder)) {}
  std::string key_;  // empty once released or moved from
  std::filesystem::path folder_;
};

// Takes the lock file at `path` (created 0600 when missing; its folder must
// exist) and writes "<this process's id> <holder>" into it, waiting at most
// `wait` for another holder. After the wait it fails naming the holder:
//   window (or a holder that did not say): "另一个小助理窗口正在修改配置，请稍后重试（<lock file> 由进程 <id> 持有）"
//   gateway: "本地网关（进程 <id>）正在修改配置，请稍后重试（<lock file>）"
//   serve:   "浏览器中的小助理页面（进程 <id>）正在修改配置，请稍后重试（<lock file>）"
//   call:    "小助理的命令行调用（进程 <id>）正在修改配置，请稍后重试（<lock file>）"
// A lock file left by a process that ended holds nobody off: the system's
// lock ended with it. A lock file that cannot be opened fails with the file
// system's text.
Result<WriteLock> takeWriteLock(const std::filesystem::path& path,
                                std::chrono::milliseconds wait = kWriteLockWait);

// The data folder's lock: creates the folder (0700) when missing and takes
// "<folder>/write.lock".
Result<WriteLock> lockDataFolder(const std::filesystem::path& dataFolder,
                                 std::chrono::milliseconds wait = kWriteLockWait);

}  // namespace qv
