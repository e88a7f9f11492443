// The undo of Cherry Studio on a real database: the relay's provider and its
// model rows go, the user's providers, models and chats stay; the database
// file itself is never put back.
#include <sqlite3.h>

#include "configurator/first_state.h"
#include "engine_fixture.h"
#include "testing/cherry_database.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::EngineFixture;

// Runs SQL on its own connection; each result row comes back as its
// columns joined by "|".
std::vector<std::string> sql(const fs::path& db, const std::string& text) {
  sqlite3* conn = nullptr;
  std::vector<std::string> rows;
  EXPECT_EQ(sqlite3_open(pathToUTF8(db).c_str(), &conn), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  const char* rest = text.c_str();
  while (*rest && sqlite3_prepare_v2(conn, rest, -1, &stmt, &rest) == SQLITE_OK && stmt) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const auto* v = sqlite3_column_text(stmt, i);
        row += (i ? "|" : "") + std::string(v ? reinterpret_cast<const char*>(v) : "NULL");
      }
      rows.push_back(row);
    }
    sqlite3_finalize(stmt);
    stmt = nullptr;
  }
  sqlite3_close(conn);
  return rows;
}

class CherryRestoreTest : public EngineFixture {
 protected:
  void SetUp() override {
    installProgramFolder("CherryStudio");
    ASSERT_TRUE(testing::createCherryDatabase(db()));
    sql(db(),
        "CREATE TABLE topics (id TEXT PRIMARY KEY, title TEXT);"
        "INSERT INTO topics VALUES ('t1', '我的对话');"
        "INSERT INTO user_provider (provider_id, name, api_keys, order_key) VALUES ('mine', 'Mine', 'sk-mine', 'a1');"
        "INSERT INTO user_model (id, provider_id, model_id) VALUES ('mine::m', 'mine', 'm');");
  }

  fs::path db() { return defaultPath("cherry_studio"); }

  Result<AppConfigStatus> configure(const std::string& key) {
    return engine_.ConfigureApp({.AppID = "cherry_studio", .CustomPath = "", .BaseURL = "https://relay.example",
                                 .APIKey = key, .ModelName = "", .Models = {"m-a", "m-b"}});
  }

  std::vector<std::string> providers() { return sql(db(), "SELECT provider_id FROM user_provider ORDER BY 1"); }
  std::vector<std::string> models() { return sql(db(), "SELECT id FROM user_model ORDER BY 1"); }
};

TEST_F(CherryRestoreTest, OnlyTheRelayRowsGo) {
  ASSERT_TRUE(configure("sk-first-0123456789"));
  // Used after the configure: another provider and a new chat.
  sql(db(), "INSERT INTO user_provider (provider_id, name) VALUES ('later', 'Later');"
            "INSERT INTO topics VALUES ('t2', '新的对话');");
  ASSERT_TRUE(configure("sk-second-0123456789"));
  EXPECT_EQ(providers(), (std::vector<std::string>{"later", "mine", "qorvane-api"}));

  auto undone = engine_.RestoreApp("cherry_studio", "sk-second-0123456789", "https://relay.example");
  ASSERT_TRUE(undone) << undone.error();
  EXPECT_EQ(undone->CheckStatus, "unconfigured");
  // The removed row's key is gone from the file's bytes too, not left in a
  // free page where the check (and anybody) would still find it.
  EXPECT_EQ(testing::readFile(db()).find("sk-second-0123456789"), std::string::npos);
  EXPECT_EQ(providers(), (std::vector<std::string>{"later", "mine"}));
  EXPECT_EQ(models(), (std::vector<std::string>{"mine::m"}));
  EXPECT_EQ(sql(db(), "SELECT id, title FROM topics ORDER BY 1"),
            (std::vector<std::string>{"t1|我的对话", "t2|新的对话"}));
  EXPECT_EQ(sql(db(), "SELECT api_keys, order_key FROM user_provider WHERE provider_id = 'mine'"),
            (std::vector<std::string>{"sk-mine|a1"}));

  // The first state is a consistent copy of the whole database, kept once,
  // and the state before the undo is in ".bak".
  const fs::path original = originalCopyPath(db());
  EXPECT_EQ(sql(original, "SELECT provider_id FROM user_provider"), (std::vector<std::string>{"mine"}));
  EXPECT_EQ(sql(original, "SELECT COUNT(*) FROM topics"), (std::vector<std::string>{"1"}));
  if (testing::kPosixModes) { EXPECT_EQ(testing::fileMode(original), 0600u); }
  fs::path bak = db();
  bak += ".bak";
  EXPECT_EQ(sql(bak, "SELECT COUNT(*) FROM user_provider WHERE provider_id = 'qorvane-api'"),
            (std::vector<std::string>{"1"}));

  // Twice: nothing left to remove, nothing written, and it says so.
  const auto before = fs::last_write_time(bak);
  auto again = engine_.RestoreApp("cherry_studio", "", "");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().rfind("没有可还原的内容：", 0), 0u) << again.error();
  EXPECT_EQ(fs::last_write_time(bak), before);
  EXPECT_EQ(providers(), (std::vector<std::string>{"later", "mine"}));
}

}  // namespace
}  // namespace qv
