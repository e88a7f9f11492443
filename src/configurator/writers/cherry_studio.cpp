// Cherry Studio: the relay as one provider in the tool's SQLite database,
// first in its provider order, with the key's models, all in one
// transaction. Values only ever reach SQL as bound parameters.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "configurator/writers/cherry_rows.h"
#include "configurator/writers/sqlite.h"
#include "configurator/writers/writers.h"
#include "os/file_system.h"
#include "support/file_io.h"
#include "support/json.h"

namespace qv {

namespace {

namespace fs = std::filesystem;

constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kMinOtherOrderKey =
    "SELECT MIN(order_key) FROM user_provider WHERE provider_id != 'qorvane-api'";

constexpr const char* kUpsertProvider = R"(
INSERT INTO user_provider (
  provider_id, preset_provider_id, name, logo_key, endpoint_configs, default_chat_endpoint,
  api_keys, auth_config, is_enabled, order_key, created_at, updated_at
) VALUES (?, NULL, ?, '', ?, 'openai-chat-completions', ?, '{"type":"api-key"}', 1, ?, ?, ?)
ON CONFLICT(provider_id) DO UPDATE SET
  name = excluded.name,
  endpoint_configs = excluded.endpoint_configs,
  default_chat_endpoint = excluded.default_chat_endpoint,
  api_keys = excluded.api_keys,
  auth_config = excluded.auth_config,
  is_enabled = 1,
  order_key = excluded.order_key,
  updated_at = excluded.updated_at)";

constexpr const char* kDeleteModels = "DELETE FROM user_model WHERE provider_id = 'qorvane-api'";

constexpr const char* kInsertModel = R"(
INSERT INTO user_model (
  id, provider_id, model_id, preset_model_id, name, "group", capabilities, input_modalities,
  output_modalities, endpoint_types, supports_streaming, is_enabled, order_key, created_at, updated_at
) VALUES (?, 'qorvane-api', ?, NULL, ?, 'QorvaneAPI', '["chat","vision"]', '["text","image"]',
  '["text"]', '["openai-chat-completions"]', 1, 1, ?, ?, ?))";

// Whether the file begins as every SQLite database does.
bool looksLikeSQLite(const fs::path& path) {
  static constexpr char kHeader[16] = "SQLite format 3";  // with its final NUL
  char head[16] = {};
  std::ifstream in(path, std::ios::binary);
  in.read(head, sizeof head);
  // An empty file is an empty database to SQLite.
  if (in.gcount() == 0) return true;
  return in.gcount() == static_cast<std::streamsize>(sizeof head) && std::memcmp(head, kHeader, sizeof head) == 0;
}

// The database's previous state beside it as "<path>.bak". SQLite's own
// backup copies one consistent snapshot, including pages that still live in
// a write-ahead log, which a plain copy of the main file would miss; a file
// that is not a database at all is copied byte for byte, so whatever it held
// survives the failure that follows. The copy is built under a temporary
// name and renamed into place; failures leave no copy and are not reported.
// The wait for a lock is bounded by `busyMs`.
void backupDatabase(const fs::path& path, int busyMs) {
  const fs::path bak = withSuffix(path, ".bak");
  if (looksLikeSQLite(path)) {
    (void)snapshotDatabase(path, bak, busyMs);
    return;
  }
  const fs::path tmp = withSuffix(bak, ".tmp-" + std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                                    std::chrono::system_clock::now().time_since_epoch())
                                                                    .count()));
  std::error_code ec;
  auto bytes = readFileBytes(path);
  if (!bytes || !writeWholeFile(tmp, *bytes, false) || os::renameOver(tmp, bak) != 0) fs::remove(tmp, ec);
}

std::string endpointConfigs(const std::string& baseURL) {
  return encodeJSON(OrderedJson{
      {"openai-chat-completions", OrderedJson{{"adapterFamily", "openai-compatible"}, {"baseUrl", baseURL}}}});
}

std::string apiKeys(const std::string& key) {
  return encodeJSON(OrderedJson::array({OrderedJson{{"id", "qorvane-key-1"}, {"isEnabled", true}, {"key", key}}}));
}

// "00" sorts before keys that begin with a letter; when another provider
// already sorts at or below "00", one more "!" in front (which sorts below
// digits and letters) puts the relay ahead of it.
std::string providerOrderKey(SqliteDatabase& db) {
  std::string key = "00";
  auto stmt = db.prepare(kMinOtherOrderKey);
  if (!stmt) return key;
  auto row = stmt->step();
  if (!row || !*row) return key;
  auto least = stmt->columnText(0);
  if (least && !least->empty() && *least <= "00") key = "!" + *least;
  return key;
}

std::string modelOrderKey(std::size_t position) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "a%03zu", position);
  return buf;
}

Status bindAll(SqliteStatement& stmt, std::initializer_list<std::string_view> texts, int firstIndex = 1) {
  int index = firstIndex;
  for (auto text : texts) {
    if (auto bound = stmt.bindText(index++, text); !bound) return bound;
  }
  return {};
}

Status upsertProvider(SqliteDatabase& db, const std::string& baseURL, const std::string& key,
                      const std::string& orderKey, std::int64_t now) {
  auto stmt = db.prepare(kUpsertProvider);
  if (!stmt) return fail(stmt.error());
  if (auto b = bindAll(*stmt, {"qorvane-api", "QorvaneAPI", endpointConfigs(baseURL), apiKeys(key), orderKey}); !b)
    return b;
  if (auto b = stmt->bindInt64(6, now); !b) return b;
  if (auto b = stmt->bindInt64(7, now); !b) return b;
  return stmt->run();
}

Status insertModel(SqliteDatabase& db, const std::string& model, std::size_t position, std::int64_t now) {
  auto stmt = db.prepare(kInsertModel);
  if (!stmt) return fail(stmt.error());
  if (auto b = bindAll(*stmt, {"qorvane-api::" + model, model, model, modelOrderKey(position)}); !b) return b;
  if (auto b = stmt->bindInt64(5, now); !b) return b;
  if (auto b = stmt->bindInt64(6, now); !b) return b;
  return stmt->run();
}

// Rolls the transaction back on every way out that did not commit.
class Transaction {
 public:
  explicit Transaction(SqliteDatabase& db) : db_(db) {}
  ~Transaction() {
    if (!committed_) (void)db_.exec("ROLLBACK");
  }
  Status commit() {
    auto done = db_.exec("COMMIT");
    committed_ = done.has_value();
    return done;
  }

 private:
  SqliteDatabase& db_;
  bool committed_ = false;
};

}  // namespace

Status configureCherryStudio(const WriterInput& in) {
  const fs::path path = in.path;
  std::error_code ec;
  if (!fs::exists(path, ec) || ec) return fail("未找到 Cherry Studio 数据库，请先打开过一次 Cherry Studio 后再试");

  // The backup and the write share one wait for Cherry Studio's locks.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  backupDatabase(path, kBusyTimeoutMs);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());

  auto db = SqliteDatabase::open(path, SqliteDatabase::Mode::ReadWrite);
  if (!db) return fail("打开 Cherry Studio 数据库失败: " + db.error());
  db->setBusyTimeout(static_cast<int>(std::max<std::int64_t>(0, left.count())));

  // Immediate: the write lock is taken (or waited for) at the start. A
  // deferred transaction would read first and then fail at once, without
  // waiting, when Cherry Studio holds the write lock.
  if (auto begun = db->exec("BEGIN IMMEDIATE"); !begun)
    return fail("开启数据库事务失败（请先完全退出 Cherry Studio 后再试）: " + begun.error());
  Transaction tx(*db);

  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const std::string orderKey = providerOrderKey(*db);

  if (auto wrote = upsertProvider(*db, in.url, in.apiKey, orderKey, now); !wrote)
    return fail("写入 user_provider 失败（请确认已完全退出 Cherry Studio）: " + wrote.error());

  (void)db->exec(kDeleteModels);

  for (std::size_t i = 0; i < in.models.size(); ++i) {
    if (auto wrote = insertModel(*db, in.models[i], i, now); !wrote)
      return fail("写入 user_model 失败: " + wrote.error());
  }

  if (auto committed = tx.commit(); !committed) return fail("提交 Cherry Studio 数据库事务失败: " + committed.error());
  return {};
}

}  // namespace qv
