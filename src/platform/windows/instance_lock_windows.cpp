/*
 * Lets one process at a time hold a file by locking a single byte of it, and keeps the holder's
 * process id in the file as text. tryInstanceLock opens, locks and then writes, and the object it
 * returns owns the open handle until its destruction releases the lock. instanceLockHolder probes
 * the same byte and reads the id only when the probe is refused. Nothing here deletes the file, so
 * its presence alone does not mean that a holder is running.
 */
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/instance_lock.h"
#include "platform/os/utf8_path.h"
#include "platform/windows/wide.h"

namespace qv {

namespace {

// The locked byte lies far past the process id, so readers are never
// blocked by the lock itself.
constexpr DWORD kLockOffsetHigh = 1;

bool lockByte(HANDLE file, DWORD flags) {
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  return ::LockFileEx(file, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

void unlockByte(HANDLE file) {
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  ::UnlockFileEx(file, 0, 1, 0, &at);
}

HANDLE openShared(const std::filesystem::path& file, DWORD access, DWORD disposition) {
  return ::CreateFileW(file.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

class WindowsInstanceLock final : public InstanceLock {
 public:
  explicit WindowsInstanceLock(HANDLE file) : file_(file) {}
  ~WindowsInstanceLock() override {
    unlockByte(file_);
    ::CloseHandle(file_);
  }

 private:
  HANDLE file_;
};

}  // namespace

Result<std::unique_ptr<InstanceLock>> tryInstanceLock(const std::filesystem::path& file, long processID) {
  HANDLE h = openShared(file, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  if (h == INVALID_HANDLE_VALUE) return fail(pathToUTF8(file) + ": " + win::errorText(::GetLastError()));
  if (!lockByte(h, LOCKFILE_EXCLUSIVE_LOCK)) {
    const DWORD e = ::GetLastError();
    ::CloseHandle(h);
    // Held elsewhere is not an error: the caller gets a successful result with a null pointer.
    if (e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING) return std::unique_ptr<InstanceLock>();
    return fail(pathToUTF8(file) + ": " + win::errorText(e));
  }
  const std::string id = std::to_string(processID) + "\r\n";
  DWORD written = 0;
  LARGE_INTEGER zero{};
  // Emptied only once the lock is held, so a process that loses the race cannot wipe the holder's
  // id.
  if (!::SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) || !::SetEndOfFile(h) ||
      !::WriteFile(h, id.data(), static_cast<DWORD>(id.size()), &written, nullptr) || written != id.size()) {
    const DWORD e = ::GetLastError();
    unlockByte(h);
    ::CloseHandle(h);
    return fail(pathToUTF8(file) + ": " + win::errorText(e));
  }
  return std::unique_ptr<InstanceLock>(new WindowsInstanceLock(h));
}

std::optional<long> instanceLockHolder(const std::filesystem::path& file) {
  HANDLE h = openShared(file, GENERIC_READ, OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<long> holder;
  // A shared lock, so two simultaneous probes do not take each other for a holder.
  if (lockByte(h, 0)) {
    unlockByte(h);
  } else {
    char buffer[32] = {};
    DWORD n = 0;
    // At most 31 bytes are read, which leaves a terminator for strtol; "4321\r\n" gives 4321. Zero
    // means held by an unknown process.
    holder = ::ReadFile(h, buffer, sizeof buffer - 1, &n, nullptr) && n > 0 ? std::strtol(buffer, nullptr, 10) : 0;
  }
  ::CloseHandle(h);
  return holder;
}

}  // namespace qv
