// Whole-file reads and durable writes on the local file system. Error texts
// are "<operation> <path>: <system message>".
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

// Replaces the file through "<path>.tmp-<nanoseconds since 1970>": written
// with mode 0600 and flushed to disk, renamed over the target, then the
// folder flushed. A crash leaves the old or the new content, never a torn
// file; on a failed write or rename the temporary file is removed. The folder must
// exist.
Status replaceFileDurably(const std::filesystem::path& path, const std::string& data);

}  // namespace qv
