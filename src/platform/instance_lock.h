// A lock that one process of the user holds for as long as it runs, so a
// program mode can make sure it runs only once per user. The operating
// system releases it when the holder ends, however it ends, so a crash never
// leaves a stale lock behind. The holder writes its process id into the
// lock file, where others can read it while the lock is held.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "support/result.h"

namespace qv {

class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
};

// Takes the lock on `file` without waiting (creating the file, mode 0600,
// when missing) and writes `processID` into it. nullptr when another process
// holds it; fails with the system's text when the file cannot be opened.
// The lock is os::tryLockFile's (flock; LockFileEx far past the file's
// bytes, so the process id stays readable). Safe from several threads.
Result<std::unique_ptr<InstanceLock>> tryInstanceLock(const std::filesystem::path& file, long processID);

// The process id written by the process that holds the lock on `file`;
// nullopt when nobody holds it (or the file does not exist). 0 when it is
// held but no id could be read.
std::optional<long> instanceLockHolder(const std::filesystem::path& file);

}  // namespace qv
