// The few file calls that differ between systems, in the shape of the POSIX
// ones: each returns what its POSIX namesake returns and sets errno on
// failure. They are the platform's own bricks: the rest of the program goes
// through the door of platform/file_system.h, whose errors are texts. Files
// are opened without being inherited by child processes. Safe from several
// threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace qv::os {

enum class OpenFor {
  Read,              // an existing file, read only
  WriteTruncate,     // created (mode 0600 on POSIX) or truncated, write only
  WriteNew,          // created, failing with EEXIST when the name exists
};

// A file descriptor, or -1 with errno set. Windows: a file that another
// program holds open without sharing it is tried again for about
// kHeldFileRetryLimit; still held, the call fails with EBUSY.
int openFile(const std::filesystem::path& path, OpenFor purpose);
// Bytes read (0 at the end), or -1 with errno set.
long readFile(int fd, void* buffer, std::size_t size);
// Bytes written, or -1 with errno set.
long writeFile(int fd, const void* data, std::size_t size);
// Flushes the file's data to stable storage: 0, or -1 with errno set.
int syncFile(int fd);
// 0, or -1 with errno set.
int closeFile(int fd);

// Creates one folder; `mode` applies on POSIX only (Windows gives a new
// folder the ACL of the user's profile). 0, or -1 with errno set.
int makeFolder(const std::filesystem::path& dir, unsigned mode);

// Whether `dir` is a folder whose mode lets others in (POSIX); false on
// Windows, where access is the ACL's. Sets `isFolder`. -1 with errno when the
// path cannot be examined, else 0.
int inspectFolder(const std::filesystem::path& dir, bool& isFolder, bool& openToOthers);
// Narrows a folder to its owner (0700 on POSIX); nothing on Windows.
void restrictFolder(const std::filesystem::path& dir);

// Renames `from` over `to`, replacing an existing file, durably where the
// system can (Windows: MoveFileExW with write-through). 0, or -1 with errno.
// Windows: while either file is held open by another program (an editor, a
// scanner that holds a fresh file for a moment), the rename is tried again
// with growing pauses for about kHeldFileRetryLimit; still held, it fails
// with EBUSY.
int renameOver(const std::filesystem::path& from, const std::filesystem::path& to);

// How long a held file is tried again before giving up (Windows).
inline constexpr int kHeldFileRetryLimitMs = 3000;

// Whether the path names a file that its owner marked read-only (POSIX:
// readable but not writable by the owner; Windows: the read-only attribute). False
// for a missing file or a folder. The program checks this itself, as some
// systems (and Wine) replace such a file by a rename without complaint.
bool isReadOnlyFile(const std::filesystem::path& path);

// What tells one version of a file from the next without reading it: its
// size, its last change and (POSIX) its file number, which a replacement by
// rename changes even within one tick of the clock.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t changed = 0;  // in the system's own unit
  std::uint64_t identity = 0;
  bool operator==(const FileStamp&) const = default;
};
// Reads the stamp of `path` in one call. 0, or -1 with errno set.
int stampFile(const std::filesystem::path& path, FileStamp& stamp);

// Makes a finished rename in `dir` durable (POSIX: flushes the folder);
// nothing on Windows, which has no folder flush. Errors are ignored.
void syncFolder(const std::filesystem::path& dir);

}  // namespace qv::os
