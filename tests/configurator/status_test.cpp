#include <sqlite3.h>

#include <functional>
#include <map>

#include "engine_fixture.h"
#include "support/utf8_path.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::EngineFixture;
using testing::TempHome;

// The key passed as the current one. Other texts starting with "sk-" in these tests, such as
// "sk-old", stand for a key left from earlier.
const std::string kKey = "sk-current-0123456789";
const char* kMismatch = "密钥和当前令牌对不上：可能切换过令牌但未重新点击「配置」";

// A Cherry Studio database with the provider table; `rows` are
// (provider_id, api_keys). Returns the open connection when `keepOpen`, so
// that the rows stay in the write-ahead log and not in the main file.
sqlite3* makeCherryDatabase(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& rows,
                            bool keepOpen = false) {
  fs::create_directories(file.parent_path());
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(pathToUTF8(file).c_str(), &db), SQLITE_OK);
  if (keepOpen) {
    // Without automatic checkpoints the rows are not copied from the log to the main file. Closing
    // the last connection would copy them as well, so the caller must hold the returned handle and
    // close it when done.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;", nullptr, nullptr, nullptr);
  }
  EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE user_provider (provider_id TEXT PRIMARY KEY, api_keys TEXT)", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  for (const auto& [id, keys] : rows) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO user_provider VALUES (?, ?)", -1, &st, nullptr);
    // SQLITE_TRANSIENT makes SQLite take its own copy of the text at once, and length -1 reads up
    // to the terminating zero.
    sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, keys.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
  }
  if (keepOpen) return db;
  sqlite3_close(db);
  return nullptr;
}

struct InspectCase {
  const char* name;
  const char* id;
  std::function<fs::path(TempHome&)> setup;  // returns the configuration path
  std::string key;
  std::string status;
  // The full text expected, or just its beginning when it ends with ": read " or ": open ".
  std::string message;
};

using StatusTest = EngineFixture;

TEST_F(StatusTest, InspectRules) {
  // Where Claude Desktop reads its library; the older place beside the main
  // configuration is not what it reads.
  const std::string claude3p = "AppData/Local/Claude-3p/configLibrary/";
  const std::string olderClaude3p = "AppData/Roaming/Claude-3p/configLibrary/";
  const std::string entry = "00000000-0000-4000-8000-0000000000cc";
  auto desktopConfig = [](TempHome& h) { return h.write("AppData/Roaming/Claude/claude_desktop_config.json", "{}"); };
  const std::vector<InspectCase> cases = {
      {"missing file", "zcode", [](TempHome& h) { return h.path() / "none.json"; }, kKey, "missing",
       "已检测到软件，配置文件尚未生成，点击「配置」将自动创建"},
      {"unreadable (a folder)", "zcode",
       [](TempHome& h) {
         fs::create_directories(h.path() / "dir.json");
         return h.path() / "dir.json";
       },
       // POSIX opens a folder and fails to read it; Windows fails to open it.
       kKey, "unconfigured", testing::kPosixModes ? "无法读取配置文件: read " : "无法读取配置文件: open "},
      {"no key selected", "qoder", [](TempHome& h) { return h.write("q.json", "sk-other"); }, " \t", "unconfigured",
       "请先选择或输入一个 API Key 后再自检"},
      {"key present", "qoder", [](TempHome& h) { return h.write("q.json", "{\"k\":\"" + kKey + "\"}"); }, kKey, "ok",
       "自检通过：当前令牌已正确写入配置文件"},
      {"key is matched byte-exact", "qoder",
       [](TempHome& h) { return h.write("q.json", "SK-CURRENT-0123456789 sk-"); }, kKey, "mismatch", kMismatch},
      {"no key at all", "opencode", [](TempHome& h) { return h.write("o.json", "{}"); }, kKey, "unconfigured",
       "密钥没写进去：配置文件里暂未找到当前令牌"},
      {"another key", "workbuddy", [](TempHome& h) { return h.write("w.json", "sk-old"); }, kKey, "mismatch",
       kMismatch},
      {"codex auth.json holds the key", "codex",
       [](TempHome& h) {
         h.write(".codex/auth.json", "{\"OPENAI_API_KEY\":\"" + kKey + "\"}");
         return h.write(".codex/config.toml", "model = \"x\"\n");
       },
       kKey, "ok", "自检通过：config.toml 与 auth.json 已同步当前令牌"},
      {"codex auth.json with another key", "codex",
       [](TempHome& h) {
         h.write(".codex/auth.json", "{\"OPENAI_API_KEY\":\"sk-old\"}");
         return h.write(".codex/config.toml", "model = \"x\"\n");
       },
       kKey, "unconfigured", "密钥没写进去：配置文件里暂未找到当前令牌"},
      {"harness synced", "deepseek_harness",
       [](TempHome& h) {
         h.write(".dsh/.credentials.yaml", "qvapi: " + kKey + "\n");
         return h.write(".dsh/profiles/desktop/cordis.patch.yml", "- id: qvapi\n");
       },
       kKey, "ok", "自检通过：cordis.patch.yml 与 .credentials.yaml 已同步当前令牌"},
      {"harness credentials without the patch", "deepseek_harness",
       [](TempHome& h) {
         h.write(".dsh/.credentials.yaml", "qvapi: " + kKey + "\n");
         return h.write(".dsh/profiles/desktop/cordis.patch.yml", "- id: other\n");
       },
       kKey, "unconfigured", "暂未配置QorvaneAPI，点击「配置」将安全写入数组补丁与凭证"},
      {"harness without credentials", "deepseek_harness",
       [](TempHome& h) { return h.write(".dsh/profiles/desktop/cordis.patch.yml", "sk-old\n"); }, kKey,
       "unconfigured", "暂未配置QorvaneAPI，点击「配置」将安全写入数组补丁与凭证"},
      {"harness with an old key", "deepseek_harness",
       [](TempHome& h) {
         h.write(".dsh/.credentials.yaml", "qvapi: sk-old\n");
         return h.write(".dsh/profiles/desktop/cordis.patch.yml", "- id: qvapi\n");
       },
       kKey, "mismatch", kMismatch},
      {"desktop gateway synced", "claude_desktop",
       [&](TempHome& h) {
         h.write(claude3p + "_meta.json", "{\"entries\":[\"" + entry + "\"]}");
         h.write(claude3p + entry + ".json", "{\"key\":\"" + kKey + "\"}");
         return desktopConfig(h);
       },
       kKey, "ok", "自检通过：Claude 桌面端 3P 网关与当前令牌已同步"},
      {"desktop meta without the entry", "claude_desktop",
       [&](TempHome& h) {
         h.write(claude3p + "_meta.json", "{}");
         h.write(claude3p + entry + ".json", "{\"key\":\"" + kKey + "\"}");
         return desktopConfig(h);
       },
       kKey, "mismatch", kMismatch},
      {"desktop library only at the older place", "claude_desktop",
       [&](TempHome& h) {
         h.write(olderClaude3p + "_meta.json", "{\"entries\":[\"" + entry + "\"]}");
         h.write(olderClaude3p + entry + ".json", "{\"key\":\"" + kKey + "\"}");
         return desktopConfig(h);
       },
       kKey, "unconfigured", "暂未配置QorvaneAPI 3P 网关，点击「配置」后重启 Claude 桌面端即可生效"},
      {"harness under DSH_HOME", "deepseek_harness",
       [](TempHome& h) {
         h.setEnv("DSH_HOME", (h.path() / "dsh-data").string());
         h.write(".dsh/.credentials.yaml", "qvapi: sk-old\n");
         h.write("dsh-data/.credentials.yaml", "qvapi: " + kKey + "\n");
         return h.write("dsh-data/profiles/desktop/cordis.patch.yml", "- id: qvapi\n");
       },
       kKey, "ok", "自检通过：cordis.patch.yml 与 .credentials.yaml 已同步当前令牌"},
      {"cherry 1.x without a database", "cherry_studio", [](TempHome& h) { return h.path() / "none.sqlite"; }, kKey,
       "missing",
       "没有找到 Cherry Studio 2.x 的数据库（1.x 版本没有数据库）：点「配置」会打开 Cherry Studio 自己的导入链接，"
       "Cherry Studio 会弹窗请你确认添加；或请先把 Cherry Studio 升级到 2.x，打开一次后再点「配置」"},
      {"desktop without entry file", "claude_desktop", desktopConfig, kKey, "unconfigured",
       "暂未配置QorvaneAPI 3P 网关，点击「配置」后重启 Claude 桌面端即可生效"},
      {"desktop entry without a key", "claude_desktop",
       [&](TempHome& h) {
         h.write(claude3p + entry + ".json", "{}");
         return desktopConfig(h);
       },
       kKey, "unconfigured", "暂未配置QorvaneAPI 3P 网关，点击「配置」后重启 Claude 桌面端即可生效"},
      {"cherry other key", "cherry_studio",
       [](TempHome& h) {
         auto p = h.path() / "cherry.sqlite";
         makeCherryDatabase(p, {{"qorvane-api", "[\"sk-old\"]"}});
         return p;
       },
       kKey, "mismatch", kMismatch},
      {"cherry without the row", "cherry_studio",
       [](TempHome& h) {
         auto p = h.path() / "cherry.sqlite";
         makeCherryDatabase(p, {{"openai", "sk-zzz"}});
         return p;
       },
       kKey, "unconfigured", "暂未写入 Cherry Studio，请先完全退出 Cherry Studio 后点「配置」"},
      {"cherry file that is no database", "cherry_studio",
       [](TempHome& h) { return h.write("cherry.sqlite", "sk-old but not sqlite"); }, kKey, "unconfigured",
       "暂未写入 Cherry Studio，请先完全退出 Cherry Studio 后点「配置」"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome caseHome;
    const auto path = c.setup(caseHome);
    std::error_code ec;
    auto [status, message] = engine_.inspectApp(def(c.id), path, fs::exists(path, ec), c.key);
    EXPECT_EQ(status, c.status);
    if (c.message.ends_with(": read ") || c.message.ends_with(": open ")) EXPECT_TRUE(message.starts_with(c.message)) << message;
    else EXPECT_EQ(message, c.message);
  }
}

TEST_F(StatusTest, CherryStudioKeyFoundThroughTheDatabase) {
  // While Cherry Studio runs the row may sit in the write-ahead log only,
  // so the raw bytes of the main file do not show it.
  auto file = home_.path() / "cherry.sqlite";
  sqlite3* writer = makeCherryDatabase(file, {{"qorvane-api", "[\"" + kKey + "\"]"}}, true);
  ASSERT_EQ(testing::readFile(file).find(kKey), std::string::npos);
  auto [status, message] = engine_.inspectApp(def("cherry_studio"), file, true, kKey);
  EXPECT_EQ(status, "ok");
  EXPECT_EQ(message, "自检通过：QorvaneAPI供应商与密钥已写入 Cherry Studio 数据库");
  sqlite3_close(writer);
}

TEST_F(StatusTest, BuildStatusOfAnInstalledTool) {
  installCommand("claude");
  home_.write(".claude/settings.json", "{\"env\":{\"ANTHROPIC_AUTH_TOKEN\":\"" + kKey + "\"}}");
  auto s = engine_.CheckOne("claude_cli", kKey, "https://relay.example");
  ASSERT_TRUE(s);
  std::string shown;
  appendJSONString(shown, testing::shownPath("~/.claude/settings.json"));
  EXPECT_EQ(encode(*s),
            "{\"id\":\"claude_cli\",\"name\":\"Claude CLI\",\"category\":\"终端编程\",\"description\":\"写 "
            "~/.claude/settings.json 的 env 段：站点地址 + 密钥 + 模型槽位。改完重开终端生效。\",\"config_path\":" +
                shown + ",\"exists\":true,\"detected\":true,\"check_status\":\"ok\",\"check_message\":"
            "\"自检通过：当前令牌已正确写入配置文件\",\"default_checked\":true,\"support_model\":true,\"can_restart\":"
            "false,\"default_model\":\"claude-sonnet-4-5\",\"takes_model_choice\":true,\"logo\":\"claude\"}");
}

// Exists and Detected are independent: the configuration is there but the program is not. Not
// being installed decides the status, so the old key in the file is not reported as a mismatch.
TEST_F(StatusTest, NotInstalledToolIsNotInspected) {
  home_.write(".codex/config.toml", "sk-old");
  auto s = engine_.CheckOne("codex", kKey, "");
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->Exists);
  EXPECT_FALSE(s->Detected);
  EXPECT_FALSE(s->DefaultChecked);
  EXPECT_TRUE(s->CanRestart);
  EXPECT_EQ(s->CheckStatus, "not_installed");
  EXPECT_EQ(s->CheckMessage, "未检测到本机安装 ChatGPT / Codex，装好后点「重新查找」再配");
}

// Ids are case-sensitive: "codex" is known, "Codex" is not. The error repeats the id as it was
// given.
TEST_F(StatusTest, CheckOneOfAnUnknownId) {
  auto s = engine_.CheckOne("Codex", kKey, "");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "未知应用 ID: Codex");
}

TEST_F(StatusTest, ScanAllIsTenRecordsInCatalogueOrder) {
  installCommand("zcode");
  installProgramFolder("Qoder");
  home_.write(".qoder-cn/settings.json", "{}");
  fs::create_directories(home_.path() / ".zcode" / "v2" / "provider_config.json");  // unreadable: a folder
  auto all = engine_.ScanAll("", "https://relay.example");
  ASSERT_EQ(all.size(), 10u);
  const auto tools = allTools();
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].ID, tools[i]->ID);
  EXPECT_EQ(all[9].CheckStatus, "unconfigured");
  EXPECT_EQ(all[9].CheckMessage, "请先选择或输入一个 API Key 后再自检");
  EXPECT_EQ(all[8].CheckStatus, "unconfigured");
  EXPECT_TRUE(all[8].CheckMessage.starts_with("无法读取配置文件: ")) << all[8].CheckMessage;
  EXPECT_EQ(all[0].CheckStatus, "not_installed");
}

// The page keeps no table of its own: the card's status names the model a
// configure sends, whether that model lands in the files, the tool's mark,
// and whether it sends through the gateway.
TEST_F(StatusTest, CardsCarryTheToolsPageFacts) {
  struct Facts {
    const char* model;
    bool takesModel;
    const char* logo;
    bool gateway;
  };
  const std::map<std::string, Facts> expected = {
      {"deepseek_harness", {"", false, "deepseek", false}},
      {"workbuddy", {"", false, "workbuddy", false}},
      {"codebuddy", {"", false, "codebuddy", false}},
      {"claude_cli", {"claude-sonnet-4-5", true, "claude", false}},
      {"claude_desktop", {"claude-sonnet-4-5", false, "claude", true}},
      {"codex", {"gpt-5.4", true, "codex", false}},
      {"cherry_studio", {"", false, "cherry_studio", false}},
      {"opencode", {"", false, "opencode", false}},
      {"zcode", {"", false, "zcode", false}},
      {"qoder", {"", false, "qoder", false}},
  };
  const auto all = engine_.ScanAll("", "https://relay.example");
  ASSERT_EQ(all.size(), expected.size());
  for (const auto& s : all) {
    SCOPED_TRACE(s.ID);
    const auto& want = expected.at(s.ID);
    EXPECT_EQ(s.DefaultModel, want.model);
    EXPECT_EQ(s.TakesModelChoice, want.takesModel);
    EXPECT_EQ(s.Logo, want.logo);
    EXPECT_EQ(s.FeedsGateway, want.gateway);
  }
}

// A missing file is reported ahead of a missing key, so the user learns that the configuration has
// yet to be created.
TEST_F(StatusTest, NoKeyStillReportsMissingFiles) {
  installCommand("opencode");
  auto s = engine_.CheckOne("opencode", "", "");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->CheckStatus, "missing");
  EXPECT_EQ(s->ConfigPath, testing::shownPath("~/.config/opencode/opencode.json"));
}

}  // namespace
}  // namespace qv
