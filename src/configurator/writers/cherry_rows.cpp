#include "configurator/writers/cherry_rows.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "configurator/formats/sqlite.h"
#include "os/file_system.h"
#include "support/file_io.h"
#include "os/utf8_path.h"

namespace qv {

namespace {

namespace fs = std::filesystem;

constexpr int kBusyTimeoutMs = 5000;

bool holdsRelayRows(SqliteDatabase& db) {
  auto stmt = db.prepare(
      "SELECT (SELECT COUNT(*) FROM user_provider WHERE provider_id = 'qorvane-api') + "
      "(SELECT COUNT(*) FROM user_model WHERE provider_id = 'qorvane-api')");
  // A database the query cannot read is left to the deletes, which report it.
  if (!stmt) return true;
  auto row = stmt->step();
  if (!row || !*row) return true;
  auto count = stmt->columnText(0);
  return !count || *count != "0";
}

}  // namespace

Status snapshotDatabase(const fs::path& database, const fs::path& target, int busyMs) {
  auto source = SqliteDatabase::open(database, SqliteDatabase::Mode::ReadOnly);
  if (!source) return fail(source.error());
  source->setBusyTimeout(busyMs);

  const auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  const fs::path tmp = withSuffix(target, ".tmp-" + std::to_string(nanos.count()));
  // Created empty with mode 0600 first, so the copy is never readable by others.
  if (auto made = writeWholeFile(tmp, "", false); !made) return made;
  std::error_code ec;
  Status done = source->backupInto(tmp);
  if (done && os::renameOver(tmp, target) != 0) done = fail("rename " + pathToUTF8(tmp) + ": " + std::strerror(errno));
  if (!done) fs::remove(tmp, ec);
  for (const char* side : {"-journal", "-wal", "-shm"}) fs::remove(withSuffix(tmp, side), ec);
  return done;
}

Status removeRelayProvider(const fs::path& database) {
  auto db = SqliteDatabase::open(database, SqliteDatabase::Mode::ReadWrite);
  if (!db) return fail("打开 Cherry Studio 数据库失败: " + db.error());
  db->setBusyTimeout(kBusyTimeoutMs);
  // Nothing of ours left (an undo done before): nothing is written at all.
  if (!holdsRelayRows(*db)) return {};

  (void)snapshotDatabase(database, withSuffix(database, ".bak"), kBusyTimeoutMs);  // as the writer: a failed copy is not fatal
  if (auto begun = db->exec("BEGIN IMMEDIATE"); !begun)
    return fail("开启数据库事务失败（请先完全退出 Cherry Studio 后再试）: " + begun.error());
  for (const char* sql : {"DELETE FROM user_model WHERE provider_id = 'qorvane-api'",
                          "DELETE FROM user_provider WHERE provider_id = 'qorvane-api'"}) {
    if (auto removed = db->exec(sql); !removed) {
      (void)db->exec("ROLLBACK");
      return fail("删除 Cherry Studio 中的 QorvaneAPI 供应商失败: " + removed.error());
    }
  }
  if (auto committed = db->exec("COMMIT"); !committed) {
    (void)db->exec("ROLLBACK");
    return fail("提交 Cherry Studio 数据库事务失败: " + committed.error());
  }
  return {};
}

}  // namespace qv
