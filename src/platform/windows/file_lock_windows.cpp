#include <windows.h>

#include <cerrno>

#include "platform/file_lock.h"

namespace qv::os {

namespace {

// The locked range lies far beyond the bytes the file holds, so reading the
// holder's description never meets the lock (Windows locks are mandatory).
constexpr DWORD kLockOffsetHigh = 0x40000000;

}  // namespace

int tryLockFile(const std::filesystem::path& path, LockHandle& handle) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // A folder (or a link to one) in the lock file's place cannot be opened
    // as a file: said as what it is.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      errno = ENOTLOCKFILE;
      return -1;
    }
    errno = (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) ? EACCES
            : (error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND)  ? ENOENT
                                                                               : EIO;
    return -1;
  }
  // A reparse point (a link) in the lock file's place is refused, not
  // followed, and so is anything but a plain file.
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    ::CloseHandle(file);
    errno = ENOTLOCKFILE;
    return -1;
  }
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  // A lock held through another handle, also one of this process, refuses.
  if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    errno = (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) ? EWOULDBLOCK : EIO;
    return -1;
  }
  handle = reinterpret_cast<LockHandle>(file);
  return 0;
}

int writeLockedFile(LockHandle handle, const void* data, std::size_t size) {
  HANDLE file = reinterpret_cast<HANDLE>(handle);
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !::SetEndOfFile(file)) {
    errno = EIO;
    return -1;
  }
  DWORD written = 0;
  if (!::WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) || written != size) {
    errno = EIO;
    return -1;
  }
  return 0;
}

void unlockFile(LockHandle handle) {
  if (handle == kNoLock) return;
  HANDLE file = reinterpret_cast<HANDLE>(handle);
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  ::UnlockFileEx(file, 0, 1, 0, &at);
  ::CloseHandle(file);
}

std::uint64_t currentProcessID() { return ::GetCurrentProcessId(); }

}  // namespace qv::os
