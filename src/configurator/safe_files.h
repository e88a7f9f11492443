// Safe writing of other programs' files, and model picking.
//
// Files of other programs are never written in place: new content goes to a
// temporary file ("<path>.tmp-<nanoseconds>") that a rename moves over the
// target, after the previous content was copied to "<path>.bak". A file that
// cannot be parsed is copied to "<path>.broken-<seconds>" and rebuilt.
// Folders are created 0755, files 0600.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "files/file_io.h"
#include "support/json.h"
#include "support/result.h"

namespace qv {

// Replaces the file at `path` with `data` through a temporary file and a
// rename, creating missing folders. With `backup`, the previous content (when
// it could be read) is first copied to path + ".bak"; a file that exists but
// cannot be read is not replaced at all (the error says why). A symbolic
// link is written through: its final target is replaced, with the ".bak"
// beside the target, and the link stays. The temporary file is flushed to
// disk before the rename, and the folder after it, so a crash never leaves
// an empty or torn file. Errors are the file system's text; a file the user
// marked read-only is never replaced: "配置文件是只读的：<path>，取消只读后重试".
Status atomicWriteBytes(const std::filesystem::path& path, const std::string& data, bool backup);

// "<path>.broken-<unix seconds>": where an unparsable file's bytes are kept.
// Fails with "配置文件是只读的：<path>，取消只读后重试" when the user marked
// the file read-only (os::isReadOnlyFile); a missing file passes.
Status refuseReadOnly(const std::filesystem::path& path);

std::filesystem::path brokenCopyPath(const std::filesystem::path& path);

// Copies unparsable bytes to brokenCopyPath(path) (mode 0600); failures are
// ignored.
void keepBrokenCopy(const std::filesystem::path& path, const std::string& bytes);

// Reads a JSON configuration file as a generic object. Never fails: a
// missing, unreadable or blank file reads as an empty object (an unreadable
// one is then refused by atomicWriteBytes); content that is not a JSON
// object, or is nested deeper than kMaxJSONDepth, is copied aside with
// keepBrokenCopy and reads as an empty object. Escaped lone surrogates are
// kept and written back as the same escapes.
Json readJSONObjectSafe(const std::filesystem::path& path);

// Writes the object as two-space indented JSON (members sorted by bytes,
// <>& escaped) with a final line feed, through atomicWriteBytes with backup.
Status writeJSONObject(const std::filesystem::path& path, const Json& object);

// The first model (in list order) containing the first keyword that matches
// any model (case-insensitive substring); else the first model; else "".
std::string pickModelByKeyword(const std::vector<std::string>& models, const std::vector<std::string>& keywords);

// The four Anthropic-style model slots, in the order opus, fable, sonnet, haiku.
std::array<std::string, 4> pickClaudeFourSlots(const std::vector<std::string>& models);

}  // namespace qv
