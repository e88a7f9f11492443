// The program's door to the files of the operating system, in the manner of
// LevelDB's Env: every call returns a Status or Result whose error is the
// text the user sees, composed here once, "<op> <path>: <system text>" (a
// file that another program keeps holding on Windows, after the retries:
// "文件正被其他程序占用：<path>。请关闭正在使用它的工具或编辑器后重试").
//
// fileSystem() is the one in use: the system's, or, while a test holds a
// UseFileSystem, the test's. A test steers one call by deriving from
// FileSystem and overriding it (a rename that fails with a full disk); the
// others stay the system's. Every call is safe from several threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_calls.h"
#include "platform/file_lock.h"
#include "support/result.h"

namespace qv {

// How writeFile treats the file.
struct FileWrite {
  bool sync = false;     // the data reaches stable storage before the file is closed
  bool mustBeNew = false;  // fail when the name exists instead of truncating
};

// A file open for writing, closed when it ends. Errors as FileSystem's.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Writes all the bytes. Error "write <path>: …".
  virtual Status append(std::string_view data) = 0;
  // Flushes what was written to stable storage. Error "sync <path>: …".
  virtual Status sync() = 0;
  // Closes the file; later calls fail. Error "close <path>: …".
  virtual Status close() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The whole content of a file. Errors "open <path>: …", "read <path>: …"
  // (a folder: "read <path>: Is a directory").
  virtual Result<std::string> readFile(const std::filesystem::path& path) const;

  // Hands the file's content to `take` piece by piece (for files too big to
  // hold at once). Errors as readFile.
  virtual Status readPieces(const std::filesystem::path& path,
                            const std::function<void(std::string_view)>& take) const;

  // Makes `data` the whole content of the file, created with mode 0600 or
  // truncated. Errors "open|write|sync|close <path>: …".
  virtual Status writeFile(const std::filesystem::path& path, std::string_view data, FileWrite how) const;

  // Opens the file for writing, created with mode 0600 or truncated (or,
  // with `how.mustBeNew`, created only where the name is free; `how.sync`
  // is left to the caller's sync()). Error "open <path>: …".
  virtual Result<std::unique_ptr<WritableFile>> openForWriting(const std::filesystem::path& path,
                                                               FileWrite how) const;

  // Creates one folder; `mode` applies on POSIX only. True when made, false
  // when a folder was there already. Errors "mkdir <dir>: …" (something
  // else in its place: "mkdir <dir>: File exists").
  virtual Result<bool> makeFolder(const std::filesystem::path& dir, unsigned mode) const;

  // Whether something exists at the path (a dangling link counts as
  // missing). Error "stat <path>: …" when that cannot be known.
  virtual Result<bool> exists(const std::filesystem::path& path) const;

  // The file a link (or a chain of them) finally names; the path itself
  // when it is no link. Errors "readlink <path>: …", and for a loop "open
  // <path>: Too many levels of symbolic links".
  virtual Result<std::filesystem::path> finalTarget(const std::filesystem::path& path) const;

  // Removes a file (or an empty folder); a missing one is no error. Error
  // "remove <path>: …".
  virtual Status removeFile(const std::filesystem::path& path) const;

  // Renames `from` over `to`, replacing an existing file, durably where the
  // system can. Error "rename <from> <to>: …".
  virtual Status renameOver(const std::filesystem::path& from, const std::filesystem::path& to) const;

  // Makes a finished rename in `dir` durable where the system can; errors
  // are ignored.
  virtual void syncFolder(const std::filesystem::path& dir) const;

  // Whether `dir` is a folder that others may enter (POSIX mode; false on
  // Windows). Error "stat <dir>: …"; something other than a folder: "mkdir
  // <dir>: Not a directory".
  virtual Result<bool> folderOpenToOthers(const std::filesystem::path& dir) const;

  // Narrows a folder to its owner (0700 on POSIX); nothing on Windows.
  virtual void restrictFolder(const std::filesystem::path& dir) const;

  // Whether the path names a file its owner marked read-only.
  virtual bool isReadOnlyFile(const std::filesystem::path& path) const;

  // Opens the lock file (created 0600 when missing) and takes its lock
  // without waiting (platform/file_lock.h): true with `handle` set, false
  // while another handle holds it. Errors "open <path>: …", and for a link,
  // a folder or anything but a regular file the not-a-lock-file text.
  virtual Result<bool> tryLockFile(const std::filesystem::path& path, os::LockHandle& handle) const;

  // What tells one version of a file from the next; nullopt when the path
  // cannot be examined.
  virtual std::optional<os::FileStamp> stampFile(const std::filesystem::path& path) const;
};

// The file system in use.
const FileSystem& fileSystem();

// Puts `files` in use for the whole process until it ends (tests); the one
// in use before comes back then. `files` must outlive it.
class UseFileSystem {
 public:
  explicit UseFileSystem(const FileSystem& files);
  ~UseFileSystem();
  UseFileSystem(const UseFileSystem&) = delete;
  UseFileSystem& operator=(const UseFileSystem&) = delete;

 private:
  const FileSystem* before_;
};

// The text of a file that another program kept holding through the
// platform's retries (Windows).
std::string heldFileText(const std::filesystem::path& path);

}  // namespace qv
