// A small owner of SQLite's C API: a connection and its statements close
// themselves, values are only ever bound as parameters, and every failure
// comes back as SQLite's own error text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qv {

class SqliteStatement {
 public:
  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement& operator=(SqliteStatement&& other) noexcept;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;
  ~SqliteStatement();

  // Binds parameter `index` (counting from 1). Binding copies the value.
  Status bindText(int index, std::string_view text);
  Status bindInt64(int index, std::int64_t value);

  // Runs one step: true when a row is ready, false when the statement is
  // done.
  Result<bool> step();

  // Runs the statement to its end, ignoring any rows.
  Status run();

  // Column `index` (counting from 0) of the current row as text; nullopt
  // when it is NULL.
  std::optional<std::string> columnText(int index) const;

 private:
  friend class SqliteDatabase;
  SqliteStatement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

class SqliteDatabase {
 public:
  enum class Mode {
    ReadOnly,
    ReadWrite,  // an existing database only; a missing file is an error
  };

  // Opens the database file. The error is SQLite's text.
  static Result<SqliteDatabase> open(const std::filesystem::path& path, Mode mode);

  SqliteDatabase(SqliteDatabase&& other) noexcept;
  SqliteDatabase& operator=(SqliteDatabase&& other) noexcept;
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;
  ~SqliteDatabase();

  // How long a statement waits for a lock that another connection holds
  // before it fails with "database is locked".
  void setBusyTimeout(int milliseconds);

  // Compiles one statement; parameters are bound on the result.
  Result<SqliteStatement> prepare(std::string_view sql);

  // Runs one statement that takes no parameters.
  Status exec(std::string_view sql);

  // Copies the whole database, as one consistent snapshot (pages still in a
  // write-ahead log included), into the SQLite file at `target`, which must
  // be absent or empty or a database that may be overwritten.
  Status backupInto(const std::filesystem::path& target);

  // The text of the connection's most recent error.
  std::string errorText() const;

 private:
  explicit SqliteDatabase(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

}  // namespace qv
