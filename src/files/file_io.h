// Whole-file reads and durable writes on the local file system, through the
// platform's file door (platform/file_system.h), whose error texts they pass
// on: "<operation> <path>: <system message>".
#pragma once

#include <filesystem>
#include <string>

#include "support/result.h"

namespace qv {

// Reads a whole file.
Result<std::string> readFileBytes(const std::filesystem::path& path);

// The path with `suffix` appended to its last component ("a.json" + ".bak").
std::filesystem::path withSuffix(const std::filesystem::path& path, const std::string& suffix);

// The file that a write of `path` should replace: the path itself, or, when
// it is a symbolic link (or a chain of them), the file the link finally
// names, so that the link stays in place. A link naming a missing file gives
// that missing file's path. Fails on a loop of links.
Result<std::filesystem::path> resolveWriteTarget(const std::filesystem::path& path);

// Whether something exists at the path (a dangling link counts as missing).
// Fails when that cannot be known, for example for want of permission on a
// folder on the way.
Result<bool> fileExists(const std::filesystem::path& path);

// Creates the folder and every missing ancestor with mode 0755 (less the
// umask), the way the tools' own folders are usually made.
Status makeFolders(const std::filesystem::path& dir);

// Creates a folder that holds secrets (the program's data folder): parents
// 0755, the folder itself 0700; an existing folder open to others is
// tightened to 0700.
Status ensurePrivateFolder(const std::filesystem::path& dir);

// Writes the bytes to a file created or truncated with mode 0600; with
// `sync`, the data reaches stable storage before the file is closed.
Status writeWholeFile(const std::filesystem::path& path, const std::string& data, bool sync);

// Makes a finished rename durable: the folder entry itself is flushed.
void syncFolder(const std::filesystem::path& dir);

// A replacement of one file in the making, the one way the program replaces
// a file whole: the new content goes to "<target>.tmp-<nanoseconds since
// 1970>" beside it, commit() renames that over the target (then flushes the
// folder), and a replacement that ends without a commit removes its
// temporary file, so a failed or abandoned write leaves the old file as it
// was and no leftover. A crash leaves the old or the new content, never a
// torn file. Move-only; the folder must exist.
class FileReplacement {
 public:
  explicit FileReplacement(std::filesystem::path target);
  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&&) = delete;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  ~FileReplacement();

  const std::filesystem::path& target() const { return target_; }
  // Where the new content is built (a database copy is written there by SQLite).
  const std::filesystem::path& temporary() const { return temporary_; }

  // Writes the whole new content (mode 0600); with `sync`, flushed to disk.
  Status write(const std::string& data, bool sync = true);
  // Renames the temporary file over the target and flushes the folder. A file
  // that another program keeps holding fails with the held-file text.
  Status commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;  // empty once committed or moved from
};

// Replaces the file with `data` through a FileReplacement, flushed to disk
// before the rename.
Status replaceFileDurably(const std::filesystem::path& path, const std::string& data);

}  // namespace qv
