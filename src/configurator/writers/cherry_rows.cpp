#include "configurator/writers/cherry_rows.h"

#include <chrono>
#include <cstring>
#include <string>

#include "configurator/formats/sqlite.h"
#include "files/file_io.h"
#include "support/utf8_path.h"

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

  FileReplacement copy(target);
  const fs::path built = copy.temporary();
  // Created empty with mode 0600 first, so the copy is never readable by others.
  if (auto made = copy.write("", false); !made) return made;
  Status done = source->backupInto(built);
  if (done) done = copy.commit();
  std::error_code ec;
  for (const char* side : {"-journal", "-wal", "-shm"}) fs::remove(withSuffix(built, side), ec);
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
      (void)db->exec("ROLLBACK");  // the error that caused the rollback is the one to report
      return fail("删除 Cherry Studio 中的 QorvaneAPI 供应商失败: " + removed.error());
    }
  }
  if (auto committed = db->exec("COMMIT"); !committed) {
    (void)db->exec("ROLLBACK");  // the error that caused the rollback is the one to report
    return fail("提交 Cherry Studio 数据库事务失败: " + committed.error());
  }
  return {};
}

}  // namespace qv
