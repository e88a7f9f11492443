// A Cherry Studio database for tests: the tables and columns that the writer
// and the status check rely on, with provider_id unique. The rest of the
// tool's schema is its own.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "support/utf8_path.h"

namespace qv::testing {

inline constexpr const char* kCherrySchema = R"(
CREATE TABLE user_provider (
  provider_id TEXT NOT NULL UNIQUE, preset_provider_id TEXT, name TEXT, logo_key TEXT,
  endpoint_configs TEXT, default_chat_endpoint TEXT, api_keys TEXT, auth_config TEXT,
  is_enabled INTEGER, order_key TEXT, created_at INTEGER, updated_at INTEGER);
CREATE TABLE user_model (
  id TEXT PRIMARY KEY, provider_id TEXT, model_id TEXT, preset_model_id TEXT, name TEXT, "group" TEXT,
  capabilities TEXT, input_modalities TEXT, output_modalities TEXT, endpoint_types TEXT,
  supports_streaming INTEGER, is_enabled INTEGER, order_key TEXT, created_at INTEGER, updated_at INTEGER);
)";

// Creates the database file (and its folders) with those two tables; false
// when SQLite refuses.
inline bool createCherryDatabase(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(pathToUTF8(path).c_str(), &db) == SQLITE_OK &&
            sqlite3_exec(db, kCherrySchema, nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

}  // namespace qv::testing
