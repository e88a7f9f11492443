// The file "session.json" in the data folder ".qorvane-ai-assistant".
//
// The data folder holds tokens and keys, so it is created private to the
// user (0700) and an existing one is tightened to 0700. The file is one JSON
// object with the six keys of SessionState in their order, indented by two
// spaces, without a final line break, mode 0600. It is replaced through a
// temporary file that is flushed to disk and renamed over it, so a crash
// leaves either the old or the new content, never a torn file.
//
// None of these take a lock: the caller holds the session lock.
#pragma once

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "relay/session_state.h"
#include "support/result.h"
#include "files/write_lock.h"

namespace qv {

// "<home>/.qorvane-ai-assistant/session.json"; fails with the platform's text
// when the home folder cannot be determined.
Result<std::filesystem::path> sessionFilePathIn(const Platform& platform);

// The exact bytes stored for a session.
std::string encodeSessionFile(const SessionState& session);

// Reads and parses the file. Keys missing from the file come back as empty
// texts; nothing is trimmed or defaulted here. Errors are the file system's
// or the JSON reader's text.
Result<SessionState> readSessionFile(const std::filesystem::path& path);

// Creates the data folder when missing and replaces the file under the data
// folder's lock. Errors are the lock's or the file system's text.
Status writeSessionFile(const std::filesystem::path& path, const SessionState& session);
// Replaces "session.json" of the data folder whose lock the caller holds.
Status writeSessionFile(const WriteLock& held, const SessionState& session);

// Deletes the file under the data folder's lock; a missing file is no
// error, a lock that cannot be had or a refused removal is.
Status removeSessionFile(const std::filesystem::path& path);

}  // namespace qv
