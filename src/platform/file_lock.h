// An operating-system lock on a file, the one way several processes of the
// program (the window, `serve`, `call`, the background gateway) take turns.
// The lock belongs to the open file: it is released when the handle is
// closed, also when the process ends or crashes, so a stale lock file never
// blocks anybody. The lock file's own bytes are free to read and write while
// it is held (Windows locks a range far beyond them), so the holder can write
// its process id into it for others to name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "support/utf8_path.h"

namespace qv::os {

using LockHandle = std::intptr_t;
inline constexpr LockHandle kNoLock = -1;

// The errno of tryLockFile for a path that is a link, a folder or anything
// else but a regular file (never followed, never locked).
inline constexpr int ENOTLOCKFILE = 0x7154;

// The error text for such a path, naming it.
inline std::string notALockFileText(const std::filesystem::path& path) {
  return "锁文件 " + pathToUTF8(path) + " 不是普通文件（可能是链接或文件夹），请删除它后重试";
}

// Opens the file (created with mode 0600 when missing) and takes an
// exclusive lock on it without waiting (POSIX: flock; Windows: LockFileEx).
// 0 with `handle` set; -1 with errno set otherwise: EWOULDBLOCK when another
// open handle holds the lock (also one of the same process), else the
// error of the open. Safe from several threads.
int tryLockFile(const std::filesystem::path& path, LockHandle& handle);

// Replaces the locked file's content with the bytes (the holder's description).
// 0, or -1 with errno set.
int writeLockedFile(LockHandle handle, const void* data, std::size_t size);

// Releases the lock and closes the handle; kNoLock is ignored.
void unlockFile(LockHandle handle);

// This process's id.
std::uint64_t currentProcessID();

}  // namespace qv::os
