// Cherry Studio 2.x: the relay as one provider in the tool's SQLite
// database, first in its provider order, with the key's models, all in one
// transaction. Values only ever reach SQL as bound parameters. Cherry
// Studio 1.x has no database: it gets the app's own import link, which the
// app confirms with the user.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "configurator/writers/cherry_rows.h"
#include "configurator/writers/order_keys.h"
#include "configurator/formats/sqlite.h"
#include "configurator/writers/writers.h"
#include "files/file_io.h"
#include "support/json.h"

namespace qv {

namespace {

namespace fs = std::filesystem;

constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kNoDatabase =
    "没有找到 Cherry Studio 2.x 的数据库（1.x 版本没有数据库）：已打开 Cherry Studio 自己的导入链接，"
    "请在 Cherry Studio 弹出的确认框里确认添加「QorvaneAPI」；或请先把 Cherry Studio 升级到 2.x，打开一次后再点「配置」";

constexpr const char* kOtherOrderKeys = "SELECT order_key FROM user_provider WHERE provider_id != 'qorvane-api'";

constexpr const char* kOurEndpoints = "SELECT endpoint_configs FROM user_provider WHERE provider_id = 'qorvane-api'";

constexpr const char* kUpsertProvider = R"(
INSERT INTO user_provider (
  provider_id, preset_provider_id, name, logo_key, endpoint_configs, default_chat_endpoint,
  api_keys, auth_config, is_enabled, order_key, created_at, updated_at
) VALUES (?, NULL, ?, NULL, ?, 'openai-chat-completions', ?, '{"type":"api-key"}', 1, ?, ?, ?)
ON CONFLICT(provider_id) DO UPDATE SET
  name = excluded.name,
  logo_key = CASE WHEN logo_key = '' THEN NULL ELSE logo_key END,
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
) VALUES (?, 'qorvane-api', ?, NULL, ?, 'QorvaneAPI', '["function-call","image-recognition"]', '["text","image"]',
  '["text"]', '["openai-chat-completions"]', 1, 1, ?, ?, ?))";

std::string base64(const std::string& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[(v >> shift) & 63];
  }
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Cherry Studio's own provider import link (1.x and 2.x):
// cherrystudio://providers/api-keys?v=1&data=<base64 of the provider JSON>,
// the base64 percent-encoded so that "+", "/" and "=" survive the query.
std::string cherryImportLink(const std::string& baseURL, const std::string& key) {
  const std::string data = base64(encodeJSON(OrderedJson{
      {"id", "qorvane-api"}, {"baseUrl", baseURL}, {"apiKey", key}, {"name", "QorvaneAPI"}, {"type", "openai"}}));
  std::string query;
  for (char c : data) {
    if (c == '+') query += "%2B";
    else if (c == '/') query += "%2F";
    else if (c == '=') query += "%3D";
    else query += c;
  }
  return "cherrystudio://providers/api-keys?v=1&data=" + query;
}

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
    (void)snapshotDatabase(path, bak, busyMs);  // as for the other writers: a failed backup is not fatal
    return;
  }
  FileReplacement copy(bak);
  auto bytes = readFileBytes(path);
  if (bytes && copy.write(*bytes, false)) (void)copy.commit();  // failures leave no copy, as said above
}

// The endpoint entry, with the dialect the user chose for it in the app
// (read from the row of an earlier run) kept.
std::string endpointConfigs(const std::string& baseURL, const std::optional<std::string>& earlier) {
  OrderedJson endpoint{{"adapterFamily", "openai-compatible"}, {"baseUrl", baseURL}};
  if (earlier) {
    if (auto parsed = parseJSON(*earlier); parsed && parsed->is_object()) {
      auto entry = parsed->find("openai-chat-completions");
      if (entry != parsed->end() && entry->is_object()) {
        if (auto dialect = entry->find("dialect"); dialect != entry->end())
          endpoint["dialect"] = OrderedJson::parse(encodeJSON(*dialect));
      }
    }
  }
  return encodeJSON(OrderedJson{{"openai-chat-completions", std::move(endpoint)}});
}

std::optional<std::string> earlierEndpoints(SqliteDatabase& db) {
  auto stmt = db.prepare(kOurEndpoints);
  if (!stmt) return std::nullopt;
  auto row = stmt->step();
  if (!row || !*row) return std::nullopt;
  return stmt->columnText(0);
}

std::string apiKeys(const std::string& key) {
  return encodeJSON(OrderedJson::array({OrderedJson{{"id", "qorvane-key-1"}, {"isEnabled", true}, {"key", key}}}));
}

// A fractional-indexing key before the smallest valid key of the other
// providers ("Zz" before "a0"), so the relay is listed first. Keys of
// other providers that break the rules are left alone and not compared.
std::string providerOrderKey(SqliteDatabase& db) {
  std::optional<std::string> least;
  if (auto stmt = db.prepare(kOtherOrderKeys)) {
    while (true) {
      auto row = stmt->step();
      if (!row || !*row) break;
      auto key = stmt->columnText(0);
      if (key && validOrderKey(*key) && (!least || *key < *least)) least = std::move(key);
    }
  }
  if (auto key = orderKeyBetween(std::nullopt, least)) return *key;
  // Nothing sorts before the smallest key there is: next to it instead.
  return orderKeyBetween(least, std::nullopt).value_or("a0");
}

Status bindAll(SqliteStatement& stmt, std::initializer_list<std::string_view> texts, int firstIndex = 1) {
  int index = firstIndex;
  for (auto text : texts) {
    if (auto bound = stmt.bindText(index++, text); !bound) return bound;
  }
  return {};
}

Status upsertProvider(SqliteDatabase& db, const std::string& endpoints, const std::string& key,
                      const std::string& orderKey, std::int64_t now) {
  auto stmt = db.prepare(kUpsertProvider);
  if (!stmt) return fail(stmt.error());
  if (auto b = bindAll(*stmt, {"qorvane-api", "QorvaneAPI", endpoints, apiKeys(key), orderKey}); !b) return b;
  if (auto b = stmt->bindInt64(6, now); !b) return b;
  if (auto b = stmt->bindInt64(7, now); !b) return b;
  return stmt->run();
}

Status insertModel(SqliteDatabase& db, const std::string& model, const std::string& orderKey, std::int64_t now) {
  auto stmt = db.prepare(kInsertModel);
  if (!stmt) return fail(stmt.error());
  if (auto b = bindAll(*stmt, {"qorvane-api::" + model, model, model, orderKey}); !b) return b;
  if (auto b = stmt->bindInt64(5, now); !b) return b;
  if (auto b = stmt->bindInt64(6, now); !b) return b;
  return stmt->run();
}

// Rolls the transaction back on every way out that did not commit.
class Transaction {
 public:
  explicit Transaction(SqliteDatabase& db) : db_(db) {}
  ~Transaction() {
    if (!committed_) (void)db_.exec("ROLLBACK");  // a failed rollback ends with the connection all the same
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
  if (!fs::exists(path, ec) || ec) {
    // Cherry Studio 1.x (or a 2.x never opened) has no database: the app's
    // own import link adds the provider once the user confirms it there.
    in.platform.openURL(cherryImportLink(in.url, in.apiKey));
    return fail(kNoDatabase);
  }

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
  const std::string endpoints = endpointConfigs(in.url, earlierEndpoints(*db));

  if (auto wrote = upsertProvider(*db, endpoints, in.apiKey, orderKey, now); !wrote)
    return fail("写入 user_provider 失败（请确认已完全退出 Cherry Studio）: " + wrote.error());

  (void)db->exec(kDeleteModels);  // a failure here shows in the inserts below

  const auto modelKeys = firstOrderKeys(in.models.size());
  for (std::size_t i = 0; i < in.models.size(); ++i) {
    const std::string& key = i < modelKeys.size() ? modelKeys[i] : modelKeys.back();
    if (auto wrote = insertModel(*db, in.models[i], key, now); !wrote)
      return fail("写入 user_model 失败: " + wrote.error());
  }

  if (auto committed = tx.commit(); !committed) return fail("提交 Cherry Studio 数据库事务失败: " + committed.error());
  return {};
}

}  // namespace qv
