#include <windows.h>
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/file_calls.h"
#include "platform/long_path.h"

namespace qv::os {

namespace {

// errno for the Win32 errors a file call can end with.
int errnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return EEXIST;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    default: return EIO;
  }
}

// The path as the wide file functions take it at any length.
std::wstring native(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  return longPathForm(ec ? path.wstring() : full.wstring());
}

// Runs `attempt` (true on success) again while `held` says its error means
// another program holds the file, pausing 50 ms, 100 ms, 200 ms… up to
// kHeldFileRetryLimitMs in all. On failure errno is set: EBUSY for a file
// still held, else the error's own.
template <typename Attempt, typename Held>
bool retryWhileHeld(Attempt attempt, Held held) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHeldFileRetryLimitMs);
  auto pause = std::chrono::milliseconds(50);
  while (true) {
    if (attempt()) return true;
    const DWORD error = ::GetLastError();
    if (!held(error)) {
      errno = errnoOf(error);
      return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) {
      errno = EBUSY;
      return false;
    }
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, end - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(800));
  }
}

bool sharingError(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

}  // namespace

int openFile(const std::filesystem::path& path, OpenFor purpose) {
  DWORD access = GENERIC_WRITE;
  DWORD disposition = CREATE_ALWAYS;
  int flags = _O_BINARY | _O_WRONLY;
  switch (purpose) {
    case OpenFor::Read:
      access = GENERIC_READ;
      disposition = OPEN_EXISTING;
      flags = _O_BINARY | _O_RDONLY;
      break;
    case OpenFor::WriteTruncate: disposition = OPEN_ALWAYS; break;
    case OpenFor::WriteNew: disposition = CREATE_NEW; break;
  }
  const std::wstring name = native(path);
  HANDLE handle = INVALID_HANDLE_VALUE;
  // Others may go on reading, writing and renaming the file meanwhile, as
  // they can on POSIX; the handle is not inherited by child processes.
  const bool opened = retryWhileHeld(
      [&] {
        handle = ::CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        return handle != INVALID_HANDLE_VALUE;
      },
      sharingError);
  if (!opened) return -1;
  // Emptied here rather than by CREATE_ALWAYS, which refuses hidden files.
  if (purpose == OpenFor::WriteTruncate && !::SetEndOfFile(handle)) {
    errno = errnoOf(::GetLastError());
    ::CloseHandle(handle);
    return -1;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd < 0) {
    ::CloseHandle(handle);
    errno = EMFILE;
  }
  return fd;
}

long readFile(int fd, void* buffer, std::size_t size) {
  // _read takes an unsigned int; larger buffers are read in pieces anyway.
  const unsigned chunk = size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size);
  return ::_read(fd, buffer, chunk);
}

long writeFile(int fd, const void* data, std::size_t size) {
  const unsigned chunk = size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size);
  return ::_write(fd, data, chunk);
}

// _commit is FlushFileBuffers on the file's handle.
int syncFile(int fd) { return ::_commit(fd); }

int closeFile(int fd) { return ::_close(fd); }

int makeFolder(const std::filesystem::path& dir, unsigned) {
  if (::CreateDirectoryW(native(dir).c_str(), nullptr)) return 0;
  errno = errnoOf(::GetLastError());
  return -1;
}

int inspectFolder(const std::filesystem::path& dir, bool& isFolder, bool& openToOthers) {
  const DWORD attributes = ::GetFileAttributesW(native(dir).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    errno = errnoOf(::GetLastError());
    return -1;
  }
  isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  openToOthers = false;
  return 0;
}

void restrictFolder(const std::filesystem::path&) {}

int renameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  const std::wstring source = native(from);
  const std::wstring target = native(to);
  // A target held open without delete sharing answers "access denied", a
  // held source "sharing violation"; both pass once the holder lets go.
  const bool moved = retryWhileHeld(
      [&] {
        return ::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
      },
      [&](DWORD error) {
        if (sharingError(error)) return true;
        if (error != ERROR_ACCESS_DENIED) return false;
        // Not for a folder or a read-only file in the target's place: those
        // refusals are final.
        const DWORD attributes = ::GetFileAttributesW(target.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES &&
               (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
      });
  return moved ? 0 : -1;
}

bool isReadOnlyFile(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(native(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

int stampFile(const std::filesystem::path& path, FileStamp& stamp) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(native(path).c_str(), GetFileExInfoStandard, &data)) {
    errno = errnoOf(::GetLastError());
    return -1;
  }
  stamp.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  stamp.changed = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                            data.ftLastWriteTime.dwLowDateTime);
  stamp.identity = 0;
  return 0;
}

void syncFolder(const std::filesystem::path&) {}

}  // namespace qv::os
