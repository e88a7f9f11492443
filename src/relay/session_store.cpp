#include "relay/session_store.h"

#include "files/file_io.h"
#include "files/data_folder.h"
#include "support/utf8_path.h"

namespace qv {

namespace {

const char* kSessionFile = "session.json";

}  // namespace

Result<std::filesystem::path> sessionFilePathIn(const Platform& platform) {
  return dataFilePath(platform, kSessionFile);
}

std::string encodeSessionFile(const SessionState& session) { return encode(session, {.indent = 2}); }

Result<SessionState> readSessionFile(const std::filesystem::path& path) {
  auto content = readFileBytes(path);
  if (!content) return fail(content.error());
  SessionState session;
  auto parsed = decode(*content, session);
  if (!parsed) return fail(parsed.error());
  return session;
}

Status writeSessionFile(const WriteLock& held, const SessionState& session) {
  return held.replaceFile(kSessionFile, encodeSessionFile(session));
}

Status writeSessionFile(const std::filesystem::path& path, const SessionState& session) {
  // Other processes of the program write the data folder too.
  auto held = lockDataFolder(path.parent_path());
  if (!held) return fail(held.error());
  return held->replaceFile(path.filename(), encodeSessionFile(session));
}

Status removeSessionFile(const std::filesystem::path& path) {
  // Removed under the lock, as it is written: never while another process
  // of the program is writing it.
  auto held = lockDataFolder(path.parent_path());
  if (!held) return fail(held.error());
  return held->removeFile(path.filename());
}

}  // namespace qv
