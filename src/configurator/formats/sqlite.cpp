#include "configurator/formats/sqlite.h"

#include <sqlite3.h>

#include <utility>

#include "support/utf8_path.h"

namespace qv {

namespace {
std::string textOf(sqlite3* db) { return db ? sqlite3_errmsg(db) : sqlite3_errstr(SQLITE_NOMEM); }
}  // namespace

// ----- SqliteStatement

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

Status SqliteStatement::bindText(int index, std::string_view text) {
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
    return fail(textOf(db_));
  return {};
}

Status SqliteStatement::bindInt64(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) return fail(textOf(db_));
  return {};
}

Result<bool> SqliteStatement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(textOf(db_));
}

Status SqliteStatement::run() {
  while (true) {
    auto row = step();
    if (!row) return fail(row.error());
    if (!*row) return {};
  }
}

std::optional<std::string> SqliteStatement::columnText(int index) const {
  if (sqlite3_column_type(stmt_, index) == SQLITE_NULL) return std::nullopt;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  int size = sqlite3_column_bytes(stmt_, index);
  return text ? std::string(text, static_cast<std::size_t>(size)) : std::string();
}

// ----- SqliteDatabase

Result<SqliteDatabase> SqliteDatabase::open(const std::filesystem::path& path, Mode mode) {
  sqlite3* db = nullptr;
  int flags = (mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(pathToUTF8(path).c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = textOf(db);
    sqlite3_close(db);
    return fail(text);
  }
  sqlite3_extended_result_codes(db, 0);
  // Rows we delete or replace hold API keys: their bytes are overwritten
  // instead of lingering in free pages, where a later look at the raw file
  // would still find the key (some SQLite builds do this by default, others
  // not).
  if (mode == Mode::ReadWrite) sqlite3_exec(db, "PRAGMA secure_delete = ON", nullptr, nullptr, nullptr);
  return SqliteDatabase(db);
}

SqliteDatabase::SqliteDatabase(SqliteDatabase&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

SqliteDatabase& SqliteDatabase::operator=(SqliteDatabase&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

SqliteDatabase::~SqliteDatabase() { sqlite3_close_v2(db_); }

void SqliteDatabase::setBusyTimeout(int milliseconds) { sqlite3_busy_timeout(db_, milliseconds); }

Result<SqliteStatement> SqliteDatabase::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail(textOf(db_));
  }
  return SqliteStatement(db_, stmt);
}

Status SqliteDatabase::exec(std::string_view sql) {
  auto stmt = prepare(sql);
  if (!stmt) return fail(stmt.error());
  return stmt->run();
}

Status SqliteDatabase::backupInto(const std::filesystem::path& target) {
  sqlite3* dest = nullptr;
  if (sqlite3_open_v2(pathToUTF8(target).c_str(), &dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    std::string text = textOf(dest);
    sqlite3_close(dest);
    return fail(text);
  }
  Status result;
  sqlite3_backup* backup = sqlite3_backup_init(dest, "main", db_, "main");
  if (!backup) {
    result = fail(textOf(dest));
  } else {
    // One step copies every page under one read lock: a consistent snapshot.
    int rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) result = fail(sqlite3_errstr(rc));
  }
  sqlite3_close_v2(dest);
  return result;
}

std::string SqliteDatabase::errorText() const { return textOf(db_); }

}  // namespace qv
