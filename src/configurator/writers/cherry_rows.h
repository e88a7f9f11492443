// The Cherry Studio database seen by the undo: a consistent copy of the
// whole file for keeping, and the removal of the relay's provider row and
// its model rows. The file itself is never put back, which would lose the
// user's chats.
#pragma once

#include <filesystem>

#include "support/result.h"

namespace qv {

// Copies the database as one consistent snapshot (write-ahead log
// included) to `target` (mode 0600), through a temporary file and a rename
// so `target` is whole or untouched. A lock held by another program is
// waited for at most `busyMs`. The error is SQLite's or the file system's
// text.
Status snapshotDatabase(const std::filesystem::path& database, const std::filesystem::path& target, int busyMs);

// In one transaction, deletes the "qorvane-api" provider row and its model
// rows; nothing else is touched. The state before is first kept in
// "<database>.bak". Errors carry the same wording as the writer's.
Status removeRelayProvider(const std::filesystem::path& database);

}  // namespace qv
