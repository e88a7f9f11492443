#include <sqlite3.h>

#include <cctype>
#include <chrono>
#include <optional>
#include <thread>

#include "testing/cherry_database.h"
#include "writer_fixture.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Row = std::vector<std::optional<std::string>>;

// A raw connection for setting up and inspecting the database beside the
// writer's own.
class Connection {
 public:
  // sqlite3_open creates a missing file on its first write and reports success before that, so a
  // wrong path shows up as missing tables in a later query, not here.
  explicit Connection(const fs::path& path) {
    EXPECT_EQ(sqlite3_open(pathToUTF8(path).c_str(), &db_), SQLITE_OK);
  }
  // Closing rolls back a transaction that is still open. It needs finished statements, which
  // rows() guarantees by finalizing before it returns.
  ~Connection() { sqlite3_close(db_); }

  void exec(const std::string& sql) {
    char* error = nullptr;
    // One call runs several statements separated by semicolons. SQLite allocates the error text,
    // so it is freed here; freeing null does nothing.
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
  }

  // Returns each value as text and NULL as nullopt, so an integer 1 compares equal to "1" while
  // NULL stays distinct from "".
  std::vector<Row> rows(const std::string& sql) {
    std::vector<Row> out;
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    // A failed prepare leaves stmt null, which skips the loop, and finalizing null is harmless. A
    // failing step also ends the loop, so the caller gets the rows read so far.
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
      Row row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        // The type is checked first because a string must not be built from a null pointer. The
        // text belongs to SQLite until the next step, so the row stores its own copy.
        if (sqlite3_column_type(stmt, i) == SQLITE_NULL) row.push_back(std::nullopt);
        else row.push_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)));
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

// The fractional-indexing rules of Cherry Studio's order keys, checked here
// on their own: a letter head that gives the integer part's length
// (a..z: 2..27, Z..A: 2..27), base-62 digits, and no trailing "0" after it.
bool followsOrderKeyRules(const std::string& key) {
  if (key.empty()) return false;
  std::size_t integer = 0;
  if (key[0] >= 'a' && key[0] <= 'z') integer = static_cast<std::size_t>(key[0] - 'a') + 2;
  else if (key[0] >= 'A' && key[0] <= 'Z') integer = static_cast<std::size_t>('Z' - key[0]) + 2;
  else return false;
  if (key.size() < integer) return false;
  for (std::size_t i = 1; i < key.size(); ++i) {
    if (!std::isalnum(static_cast<unsigned char>(key[i]))) return false;
  }
  return key.size() == integer || key.back() != '0';
}

std::string decodeBase64(const std::string& text) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    auto at = alphabet.find(c);
    if (at == std::string::npos) break;
    bits = (bits << 6) | static_cast<unsigned>(at);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

std::int64_t nowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class CherryStudioWriterTest : public testing::WriterTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::createCherryDatabase(db()));
  }

  fs::path db() const { return home_.path() / "AppData" / "Roaming" / "CherryStudio" / "Data" / "cherrystudio.sqlite"; }

  Status run(std::vector<std::string> models = testing::kDefaultModels, std::string key = "sk-new") {
    auto in = input(db(), std::move(models), "https://relay.example.com");
    in.apiKey = std::move(key);
    return configureCherryStudio(in);
  }

  // Takes a snapshot of both tables, providers first and each part sorted by id, so two snapshots
  // compare equal only if no column changed, timestamps included.
  std::vector<Row> all(const fs::path& path) {
    Connection c(path);
    auto rows = c.rows("SELECT * FROM user_provider ORDER BY provider_id");
    auto models = c.rows("SELECT * FROM user_model ORDER BY id");
    rows.insert(rows.end(), models.begin(), models.end());
    return rows;
  }

  // The values are pasted into the SQL, so neither may contain a single quote. The temporary
  // Connection closes at the end of the statement and leaves no lock behind for run().
  void addProvider(const std::string& id, const std::optional<std::string>& orderKey) {
    Connection(db()).exec("INSERT INTO user_provider (provider_id, name, order_key, created_at) VALUES ('" + id +
                          "', 'x', " + (orderKey ? "'" + *orderKey + "'" : "NULL") + ", 1)");
  }

  // Expects our row to exist with a non-NULL key: at(0) throws when the row is missing, and the
  // optional is dereferenced unchecked.
  std::string ourOrderKey() {
    return *Connection(db()).rows("SELECT order_key FROM user_provider WHERE provider_id = 'qorvane-api'").at(0).at(0);
  }
};

// Cherry Studio 1.x keeps no database: the app's own import link is
// opened, and the user is told the app asks to confirm it.
TEST_F(CherryStudioWriterTest, NoDatabaseOpensTheAppsImportLink) {
  fs::remove(db());
  auto result = run({"m"}, "sk-a+b/c");
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("确认"), std::string::npos) << result.error();
  EXPECT_NE(result.error().find("请先把 Cherry Studio 升级到 2.x"), std::string::npos) << result.error();
  EXPECT_FALSE(fs::exists(db()));

  const auto urls = platform_.openedURLs();
  ASSERT_EQ(urls.size(), 1u);
  const std::string prefix = "cherrystudio://providers/api-keys?v=1&data=";
  ASSERT_TRUE(urls[0].starts_with(prefix)) << urls[0];
  std::string data = urls[0].substr(prefix.size());
  EXPECT_EQ(data.find_first_of("+/="), std::string::npos) << "percent-encoded in the query";
  for (auto [from, to] : {std::pair{"%2B", "+"}, std::pair{"%2F", "/"}, std::pair{"%3D", "="}}) {
    for (std::size_t at; (at = data.find(from)) != std::string::npos;) data.replace(at, 3, to);
  }
  EXPECT_EQ(decodeBase64(data),
            R"({"id":"qorvane-api","baseUrl":"https://relay.example.com","apiKey":"sk-a+b/c","name":"QorvaneAPI","type":"openai"})");
}

TEST_F(CherryStudioWriterTest, FreshDatabaseGetsProviderAndModels) {
  const auto before = nowMillis();
  ASSERT_TRUE(run());
  const auto after = nowMillis();

  auto provider = Connection(db()).rows(
      "SELECT provider_id, preset_provider_id, name, logo_key, endpoint_configs, default_chat_endpoint, api_keys, "
      "auth_config, is_enabled, order_key, created_at, updated_at FROM user_provider");
  ASSERT_EQ(provider.size(), 1u);
  const Row& p = provider[0];
  EXPECT_EQ(p[0], "qorvane-api");
  EXPECT_EQ(p[1], std::nullopt);
  EXPECT_EQ(p[2], "QorvaneAPI");
  EXPECT_EQ(p[3], std::nullopt);  // no logo
  EXPECT_EQ(p[4], R"({"openai-chat-completions":{"adapterFamily":"openai-compatible","baseUrl":"https://relay.example.com"}})");
  EXPECT_EQ(p[5], "openai-chat-completions");
  EXPECT_EQ(p[6], R"([{"id":"qorvane-key-1","isEnabled":true,"key":"sk-new"}])");
  EXPECT_EQ(p[7], R"({"type":"api-key"})");
  EXPECT_EQ(p[8], "1");
  EXPECT_EQ(p[9], "a0");
  const auto created = std::stoll(*p[10]);
  EXPECT_GE(created, before);
  EXPECT_LE(created, after);
  EXPECT_EQ(p[11], p[10]);

  auto models = Connection(db()).rows(
      "SELECT id, provider_id, model_id, preset_model_id, name, \"group\", capabilities, input_modalities, "
      "output_modalities, endpoint_types, supports_streaming, is_enabled, order_key, created_at, updated_at "
      "FROM user_model ORDER BY order_key");
  ASSERT_EQ(models.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& id = testing::kDefaultModels[i];
    // Capabilities from the app's own list: tool use and image input.
    EXPECT_EQ(models[i], (Row{"qorvane-api::" + id, "qorvane-api", id, std::nullopt, id, "QorvaneAPI",
                              R"(["function-call","image-recognition"])", R"(["text","image"])", R"(["text"])",
                              R"(["openai-chat-completions"])", "1", "1", "a" + std::to_string(i), p[10], p[10]}));
  }
}

TEST_F(CherryStudioWriterTest, ProviderOrderKeySortsBeforeTheSmallestValidKey) {
  struct Case {
    std::vector<std::optional<std::string>> others;
    std::string expected;
  };
  const Case cases[] = {
      {{}, "a0"},
      // As Cherry Studio 2.x numbers its providers.
      {{"a0", "a1"}, "Zz"},
      {{"a1", "a0V"}, "a0"},
      {{"Zz", "a0"}, "Zy"},
      // Invalid keys (digit head, too short, trailing zero) are left alone and not compared.
      {{"00", "!00", "a000", "b2"}, "a0"},
      {{"00", "a5"}, "a4"},
      {{std::nullopt}, "a0"},
      {{""}, "a0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    Connection(db()).exec("DELETE FROM user_provider");
    int n = 0;
    for (const auto& key : c.others) addProvider("other-" + std::to_string(n++), key);
    ASSERT_TRUE(run());
    const std::string key = ourOrderKey();
    EXPECT_EQ(key, c.expected);
    EXPECT_TRUE(followsOrderKeyRules(key)) << key;
    for (const auto& other : c.others) {
      if (other && followsOrderKeyRules(*other)) {
        EXPECT_LT(key, *other);
      }
    }
    // Our own earlier key never counts against us.
    ASSERT_TRUE(run());
    EXPECT_EQ(ourOrderKey(), c.expected);
    // The other providers' keys, valid or not, are as they were.
    auto keys = Connection(db()).rows("SELECT order_key FROM user_provider WHERE provider_id != 'qorvane-api' ORDER BY provider_id");
    std::vector<Row> expected;
    for (const auto& other : c.others) expected.push_back({other});
    EXPECT_EQ(keys, expected);
  }
}

// A dialect the user chose for the endpoint in the app survives a new
// configure; an earlier empty logo becomes "no logo".
TEST_F(CherryStudioWriterTest, TheUsersDialectStays) {
  ASSERT_TRUE(run({"m"}, "sk-first"));
  Connection(db()).exec(
      "UPDATE user_provider SET logo_key = '', endpoint_configs = "
      "'{\"openai-chat-completions\":{\"adapterFamily\":\"openai-compatible\",\"baseUrl\":\"x\",\"dialect\":\"deepseek\"}}' "
      "WHERE provider_id = 'qorvane-api'");
  ASSERT_TRUE(run({"m"}, "sk-second"));
  auto p = Connection(db()).rows("SELECT endpoint_configs, logo_key FROM user_provider WHERE provider_id = 'qorvane-api'");
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0][0],
            R"({"openai-chat-completions":{"adapterFamily":"openai-compatible","baseUrl":"https://relay.example.com","dialect":"deepseek"}})");
  EXPECT_EQ(p[0][1], std::nullopt);
}

TEST_F(CherryStudioWriterTest, SecondRunUpdatesTheRowAndReplacesModels) {
  addProvider("other", "b0");
  Connection(db()).exec(
      "INSERT INTO user_model (id, provider_id, model_id, order_key) VALUES ('other::m', 'other', 'm', 'a000')");
  ASSERT_TRUE(run({"old-1", "old-2", "kept"}, "sk-first"));
  // The user (or the tool) set these; an update must keep them.
  Connection(db()).exec(
      "UPDATE user_provider SET preset_provider_id = 'preset', logo_key = 'logo', created_at = 7, is_enabled = 0 "
      "WHERE provider_id = 'qorvane-api'");
  ASSERT_TRUE(run({"kept", "new"}, "sk-second"));

  auto p = Connection(db()).rows(
      "SELECT preset_provider_id, logo_key, created_at, updated_at, api_keys, is_enabled FROM user_provider "
      "WHERE provider_id = 'qorvane-api'");
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0][0], "preset");
  EXPECT_EQ(p[0][1], "logo");
  EXPECT_EQ(p[0][2], "7");
  EXPECT_NE(p[0][3], "7");
  EXPECT_EQ(p[0][4], R"([{"id":"qorvane-key-1","isEnabled":true,"key":"sk-second"}])");
  EXPECT_EQ(p[0][5], "1");

  auto models = Connection(db()).rows("SELECT id, order_key FROM user_model ORDER BY id");
  EXPECT_EQ(models, (std::vector<Row>{{"other::m", "a000"}, {"qorvane-api::kept", "a0"}, {"qorvane-api::new", "a1"}}));
}

TEST_F(CherryStudioWriterTest, DuplicateModelRollsEverythingBack) {
  addProvider("other", "b0");
  ASSERT_TRUE(run({"a", "b"}, "sk-first"));
  const auto before = all(db());
  // Both entries map to the id "qorvane-api::c", so the second insert breaks the unique constraint
  // in the middle of the transaction.
  auto result = run({"c", "c"}, "sk-second");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "写入 user_model 失败: UNIQUE constraint failed: user_model.id");
  // The first run's key, models and timestamps must all be back, not just the model rows.
  EXPECT_EQ(all(db()), before);
  EXPECT_TRUE(fs::exists(db().string() + ".bak"));
}

TEST_F(CherryStudioWriterTest, TextsReachTheDatabaseOnlyAsValues) {
  // Pasted into a statement, this text would close the literal and start a new command. Reading it
  // back unchanged from a table that still exists shows that it was bound as a value.
  const std::string hostile = "x'); DROP TABLE user_model; --";
  ASSERT_TRUE(run({hostile}, "sk-'quoted'"));
  auto models = Connection(db()).rows("SELECT id, model_id, name FROM user_model");
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0], (Row{"qorvane-api::" + hostile, hostile, hostile}));
  auto keys = Connection(db()).rows("SELECT api_keys FROM user_provider");
  EXPECT_EQ(keys[0][0], R"([{"id":"qorvane-key-1","isEnabled":true,"key":"sk-'quoted'"}])");
}

TEST_F(CherryStudioWriterTest, JsonTextsEscapeMarkupCharacters) {
  auto in = input(db(), {"m"}, "https://relay.example.com/a<b>&c");
  ASSERT_TRUE(configureCherryStudio(in));
  auto p = Connection(db()).rows("SELECT endpoint_configs FROM user_provider");
  EXPECT_EQ(p[0][0],
            R"({"openai-chat-completions":{"adapterFamily":"openai-compatible","baseUrl":"https://relay.example.com/a\u003cb\u003e\u0026c"}})");
}

TEST_F(CherryStudioWriterTest, ManyModelsKeepCountingOrderKeys) {
  std::vector<std::string> models;
  for (int i = 0; i < 12; ++i) models.push_back("m" + std::to_string(i));
  ASSERT_TRUE(run(models));
  // Past "a9" the keys go on with base-62 digits, each valid and larger than the one before.
  auto keys = Connection(db()).rows("SELECT order_key FROM user_model WHERE model_id IN ('m0', 'm10', 'm11') ORDER BY 1");
  EXPECT_EQ(keys, (std::vector<Row>{{"a0"}, {"aA"}, {"aB"}}));
  std::vector<std::string> many;
  for (int i = 0; i < 70; ++i) many.push_back("n" + std::to_string(i));
  ASSERT_TRUE(run(many));
  auto all = Connection(db()).rows("SELECT order_key FROM user_model WHERE provider_id = 'qorvane-api' ORDER BY rowid");
  ASSERT_EQ(all.size(), 70u);
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_TRUE(followsOrderKeyRules(*all[i][0])) << *all[i][0];
    if (i > 0) {
      EXPECT_LT(*all[i - 1][0], *all[i][0]);
    }
  }
  EXPECT_EQ(all[62][0], "b00");
}

TEST_F(CherryStudioWriterTest, BackupIsAConsistentCopyEvenWithAWriteAheadLog) {
  // The tool keeps its database in WAL mode; committed rows may still live
  // only in the "-wal" file while it runs.
  Connection tool(db());
  // Without automatic checkpoints the new row stays in the "-wal" file. The connection must also
  // stay open, because closing the last one would normally move the row into the main file.
  tool.exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
  tool.exec("INSERT INTO user_provider (provider_id, name, order_key) VALUES ('in-wal', 'x', 'c0')");
  ASSERT_GT(fs::file_size(db().string() + "-wal"), 0u);

  // A plain copy of the main file would not hold that row.
  fs::copy_file(db(), home_.path() / "plain-copy.sqlite");
  EXPECT_TRUE(all(home_.path() / "plain-copy.sqlite").empty());

  ASSERT_TRUE(run());
  const fs::path bak = db().string() + ".bak";
  auto saved = Connection(bak).rows("SELECT provider_id FROM user_provider");
  // The backup holds the row from the log but not our provider, so it was taken before the write.
  EXPECT_EQ(saved, std::vector<Row>{{"in-wal"}});
  if (testing::kPosixModes) {
    EXPECT_EQ(fs::status(bak).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }
  for (const auto& name : filesIn(db().parent_path())) EXPECT_FALSE(name.find(".tmp-") != std::string::npos) << name;
}

TEST_F(CherryStudioWriterTest, BackupIsReplacedOnTheNextRun) {
  ASSERT_TRUE(run({"first"}));
  ASSERT_TRUE(run({"second"}));
  auto saved = Connection(db().string() + ".bak").rows("SELECT model_id FROM user_model");
  // Only one generation is kept: the backup shows the state just before the second run.
  EXPECT_EQ(saved, std::vector<Row>{{"first"}});
}

TEST_F(CherryStudioWriterTest, LockedDatabaseFailsAfterTheBusyTimeoutUnchanged) {
  ASSERT_TRUE(run({"a"}, "sk-first"));
  const auto before = all(db());
  Connection tool(db());
  tool.exec("BEGIN EXCLUSIVE");

  const auto start = std::chrono::steady_clock::now();
  auto result = run({"b"}, "sk-second");
  const auto waited = std::chrono::steady_clock::now() - start;
  // The lock is released before the assertions, so the snapshot below can read the database.
  tool.exec("ROLLBACK");

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "开启数据库事务失败（请先完全退出 Cherry Studio 后再试）: database is locked");
  EXPECT_GE(waited, std::chrono::milliseconds(5000));
  // The backup and the write share the one wait instead of adding theirs up.
  EXPECT_LT(waited, std::chrono::milliseconds(9000));
  EXPECT_EQ(all(db()), before);
}

// While Cherry Studio holds its write lock, the writer waits for it (up to
// the busy timeout) instead of failing at once.
TEST_F(CherryStudioWriterTest, WaitsForAWriteLockHeldBriefly) {
  Connection tool(db());
  // IMMEDIATE takes the write lock at once, before the insert. The release after 800 ms falls well
  // within the 5-second timeout seen above.
  tool.exec("BEGIN IMMEDIATE");
  tool.exec("INSERT INTO user_provider (provider_id, name, order_key) VALUES ('tool', 'Tool', 'b0')");
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    tool.exec("COMMIT");
  });
  auto result = run({"a"}, "sk-waited");
  // The join must come before the ASSERT, which returns on failure: destroying a thread that is
  // still joinable terminates the program.
  release.join();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(Connection(db()).rows("SELECT provider_id FROM user_provider ORDER BY provider_id"),
            (std::vector<Row>{{"qorvane-api"}, {"tool"}}));
}

TEST_F(CherryStudioWriterTest, FileThatIsNoDatabaseFails) {
  testing::writeFile(db(), "not a database at all, just text that is long enough to have a header...........");
  auto result = run();
  ASSERT_FALSE(result);
  // SQLite reads the file lazily, so bad content is reported when the transaction starts and not
  // when the file is opened.
  EXPECT_EQ(result.error(), "开启数据库事务失败（请先完全退出 Cherry Studio 后再试）: file is not a database");
  // What the file held survives beside it, byte for byte.
  EXPECT_EQ(testing::readFile(db().string() + ".bak"), testing::readFile(db()));
}

}  // namespace
}  // namespace qv
