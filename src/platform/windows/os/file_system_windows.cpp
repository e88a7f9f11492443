#include <windows.h>
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>

#include "os/file_system.h"

namespace qv::os {

namespace {

// errno for the Win32 errors a move can end with.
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
    default: return EIO;
  }
}

}  // namespace

int openFile(const std::filesystem::path& path, OpenFor purpose) {
  constexpr int kCommon = _O_BINARY | _O_NOINHERIT;
  switch (purpose) {
    case OpenFor::Read: return ::_wopen(path.c_str(), _O_RDONLY | kCommon);
    case OpenFor::WriteTruncate:
      return ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | kCommon, _S_IREAD | _S_IWRITE);
    case OpenFor::WriteNew:
      return ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | kCommon, _S_IREAD | _S_IWRITE);
  }
  errno = EINVAL;
  return -1;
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

int makeFolder(const std::filesystem::path& dir, unsigned) { return ::_wmkdir(dir.c_str()); }

int inspectFolder(const std::filesystem::path& dir, bool& isFolder, bool& openToOthers) {
  const DWORD attributes = ::GetFileAttributesW(dir.c_str());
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
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  errno = errnoOf(::GetLastError());
  return -1;
}

void syncFolder(const std::filesystem::path&) {}

}  // namespace qv::os
