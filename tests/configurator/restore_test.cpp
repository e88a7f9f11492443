// The undo over every writer: the user's first state (a file of their own,
// or nothing) -> configure -> the user edits a member the program does not
// own -> configure again with another key -> RestoreApp. The files must then
// be the first state plus the user's later edit, and a second undo must
// change nothing.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include "configurator/first_state.h"
#include "configurator/member_restore.h"
#include "configurator/formats/toml_writer.h"
#include "configurator/formats/yaml_tree.h"
#include "engine_fixture.h"
#include "support/utf8_path.h"
#include "gateway/gateway_config.h"
#include "platform/sha256.h"
#include "files/file_io.h"
#include "testing/temp_home.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::EngineFixture;
using testing::FakePlatform;
using testing::TempHome;
using testing::fileMode;
using testing::readFile;
using testing::writeFile;

enum class Format { Json, Yaml, Toml };

Format formatOf(const fs::path& p) {
  const auto ext = p.extension().string();
  if (ext == ".toml") return Format::Toml;
  if (ext == ".yaml" || ext == ".yml") return Format::Yaml;
  return Format::Json;
}

// One file of a case: where it lies under the home, what the user had
// before (nullopt: nothing), and where the user adds a member of their own
// after the first configure (empty: no edit). A path into a list appends an
// element instead.
struct FileCase {
  std::string rel;
  std::optional<std::string> first;
  std::vector<std::string> editPath;
};

struct UndoCase {
  std::string name;
  std::string id;
  std::function<void(TempHome&, const Platform&)> install;
  std::vector<FileCase> files;
};

// Adds the user's own member at `path` (creating objects on the way); in a
// list, a component entry of the user's.
void userEdit(Json& doc, const std::vector<std::string>& path) {
  if (doc.is_array()) {
    doc.push_back(Json{{"id", "user-entry"}, {"name", "mine"}});
    return;
  }
  Json* at = &doc;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    Json& next = (*at)[path[i]];
    if (!next.is_object()) next = Json::object();
    at = &next;
  }
  (*at)[path.back()] = "kept";
}

// A JSON or YAML file as one comparable tree (YAML's plain scalars marked).
Json treeOf(Format format, const std::string& bytes, bool listRoot) {
  if (format == Format::Yaml) {
    auto node = parseYAML(bytes);
    EXPECT_TRUE(node.has_value()) << bytes;
    if (!node || node->kind == YamlNode::Kind::Null) return listRoot ? Json::array() : Json::object();
    return jsonFromYaml(*node);
  }
  if (bytes.empty()) return Json::object();
  auto json = parseJSON(bytes);
  EXPECT_TRUE(json.has_value()) << bytes;
  return json ? *json : Json();
}

std::string serialise(Format format, const Json& tree) {
  if (format == Format::Yaml) return writeYAML(yamlFromJson(tree));
  return encodeJSON(tree, {.indent = 2}) + "\n";
}

void editFile(const fs::path& path, const std::vector<std::string>& editPath, bool listRoot) {
  const Format format = formatOf(path);
  if (format == Format::Toml) {
    auto table = parseTOML(readFile(path));
    ASSERT_TRUE(table.has_value());
    table->insert_or_assign(editPath.back(), "kept");
    writeFile(path, writeTOML(*table));
    return;
  }
  Json tree = treeOf(format, readFile(path), listRoot);
  userEdit(tree, editPath);
  writeFile(path, serialise(format, tree));
}

// Every file below the home with its bytes: what a no-op must not change.
std::map<std::string, std::string> snapshot(const fs::path& home) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(home)) {
    if (e.is_regular_file()) files[e.path().string()] = readFile(e.path());
  }
  return files;
}

const char* kClaudeDesktopMain = "AppData/Local/Claude/claude_desktop_config.json";
const char* kClaudeLibrary = "AppData/Local/Claude-3p/configLibrary/";
const char* kClaudeDesktopRoaming = "AppData/Roaming/Claude/claude_desktop_config.json";
const char* kClaudeOlderLibrary = "AppData/Roaming/Claude-3p/configLibrary/";

std::vector<UndoCase> cases() {
  // Installed: a command in ~/.local/bin, or a program folder.
  auto command = [](const char* name) {
    return [name](TempHome& h, const Platform& p) {
      auto exe = h.write(fs::path(".local") / "bin" / (std::string(name) + p.exeSuffix()), "#!/bin/sh\n");
      fs::permissions(exe, fs::perms::owner_all);
    };
  };
  auto folder = [](const char* name) {
    return [name](TempHome& h, const Platform&) {
      fs::create_directories(h.path() / "AppData" / "Local" / "Programs" / name);
    };
  };
  std::vector<UndoCase> out = {
      {"claude_cli own file", "claude_cli", command("claude"),
       {{".claude/settings.json",
         R"({"env":{"ANTHROPIC_API_KEY":"sk-user-own","ANTHROPIC_MODEL":"my-model","OTHER":"1"},"theme":"dark"})",
         {"env", "USER_LATER"}}}},
      {"codex own files", "codex", command("codex"),
       {{".codex/config.toml",
         "model = 'o3'\nmodel_provider = 'openai'\n\n[model_providers.mine]\nname = 'Mine'\nbase_url = "
         "'https://mine.example'\n",
         {"user_later"}},
        {".codex/auth.json", "{\"OPENAI_API_KEY\": \"sk-user-openai\", \"tokens\": {\"id\": \"t\"}}\n", {}},
        {".codex/qorvane-model-catalog.json", std::nullopt, {}}}},
      {"opencode own file", "opencode", command("opencode"),
       {{".config/opencode/opencode.json",
         R"({"$schema":"https://example.com/s.json","model":"anthropic/claude-x","provider":{"mine":{"name":"Mine"}},"theme":"x"})",
         {"provider", "later"}}}},
      {"codebuddy own file", "codebuddy", command("codebuddy"),
       {{".codebuddy/models.json",
         R"({"models":[{"id":"m1","vendor":"me"},{"id":"old","vendor":"melvo"},{"id":"m2"}],"providers":{"x":1},"other":true})",
         {"userLater"}}}},
      {"workbuddy own file", "workbuddy", command("workbuddy"),
       {{".workbuddy/models.json", R"({"models":[{"id":"m1","vendor":"me"}]})", {"userLater"}}}},
      {"codebuddy menu filter", "codebuddy", command("codebuddy"),
       {{".codebuddy/models.json", R"({"models":[{"id":"m1","vendor":"me"}],"availableModels":["m1","builtin"]})",
         {"userLater"}}}},
      {"zcode own file", "zcode", command("zcode"),
       {{".zcode/v2/provider_config.json", R"({"schemaVersion":1,"config":{"providerOrder":["mine"],"x":1}})", {}}}},
      // A file as ZCode writes it: another provider with its models and the user's default.
      {"zcode other provider and default", "zcode", command("zcode"),
       {{".zcode/v2/provider_config.json",
         R"({"schemaVersion":2,"config":{"providerOrder":["zai","mine"],)"
         R"("providerConfigRules":{"providerRules":[{"providerId":"zai","enabled":true},{"providerId":"mine"}]},)"
         R"("modelConfigRules":{"providerModelRules":[{"modelId":"glm","providerId":"zai"}],"manualProviderModelRules":[]},)"
         R"("defaultModelSelection":{"providerId":"zai","modelId":"glm"}}})",
         {"config", "userLater"}}}},
      {"zcode default of a provider that is gone", "zcode", command("zcode"),
       {{".zcode/v2/provider_config.json",
         R"({"config":{"providerOrder":["zai"],"defaultModelSelection":{"providerId":"gone","modelId":"x"}}})",
         {"userLater"}}}},
      {"qoder own file", "qoder", command("qoder"),
       {{".qoder-cn/settings.json",
         R"({"byok.provider":"custom","byok.baseUrl":"https://old.example","byok.apiKey":"sk-old-own","providers":{"other":{"a":1}},"editor":{"x":1}})",
         {"providers", "later"}}}},
      {"qoder both editions", "qoder", command("qoder"),
       {{".qoder-cn/settings.json", R"({"providers":{"other":{"a":1}}})", {"providers", "later"}},
        {".qoder/settings.json", R"({"editor.fontSize":14})", {}}}},
      {"qoder international only", "qoder",
       [command](TempHome& h, const Platform& p) {
         command("qoder")(h, p);
         fs::create_directories(h.path() / ".qoder");
       },
       {{".qoder/settings.json", R"({"providers":{"other":{"a":1}}})", {"userLater"}},
        {".qoder-cn/settings.json", std::nullopt, {}}}},
      {"deepseek_harness under DSH_HOME", "deepseek_harness",
       [command](TempHome& h, const Platform& p) {
         command("dsh")(h, p);
         h.setEnv("DSH_HOME", (h.path() / "dsh-data").string());
       },
       {{"dsh-data/.credentials.yaml", "version: 3\n", {"refs", "LATER_KEY"}},
        {"dsh-data/profiles/desktop/cordis.patch.yml", "- id: tools\n  name: t\n", {"-"}},
        {".dsh/.credentials.yaml", std::nullopt, {}}}},
      // An older release's library beside a main configuration in Roaming:
      // kept in step with the one under LOCALAPPDATA, and both undone.
      {"claude_desktop older library", "claude_desktop", folder("Claude"),
       {{kClaudeDesktopRoaming, R"({"deploymentMode":"1p"})", {"userLater"}},
        {std::string(kClaudeOlderLibrary) + "_meta.json", R"({"entries":[{"id":"other","name":"Other"}],"appliedId":"other"})",
         {}},
        {std::string(kClaudeOlderLibrary) + "00000000-0000-4000-8000-0000000000cc.json", std::nullopt, {}},
        {std::string(kClaudeLibrary) + "_meta.json", std::nullopt, {}},
        {std::string(kClaudeLibrary) + "00000000-0000-4000-8000-0000000000cc.json", std::nullopt, {}}}},
      {"claude_desktop own files", "claude_desktop", folder("Claude"),
       {{kClaudeDesktopMain, R"({"deploymentMode":"1p","mcpServers":{"a":{}}})", {"userLater"}},
        {"AppData/Local/Packages/Claude_pkg/LocalCache/Roaming/Claude/claude_desktop_config.json",
         R"({"deploymentMode":"1p","y":2})", {}},
        {std::string(kClaudeLibrary) + "_meta.json", R"({"entries":[{"id":"other","name":"Other"}],"appliedId":"other"})",
         {}},
        {std::string(kClaudeLibrary) + "00000000-0000-4000-8000-0000000000cc.json", std::nullopt, {}}}},
      {"deepseek_harness own files", "deepseek_harness", command("dsh"),
       {{".dsh/.credentials.yaml", "version: 3\nrefs:\n  OTHER_KEY: sk-other-ref\n", {"refs", "LATER_KEY"}},
        {".dsh/profiles/desktop/cordis.patch.yml",
         "- id: llm-pi-ai\n  name: '@deepseek-ai/dsh-llm-pi-ai'\n  config:\n    retries: 2\n    providers:\n      mine:\n"
         "        api: openai-completions\n- id: tools\n  name: t\n",
         {"-"}}}},
  };
  // The same tools on a machine where none of the files existed.
  const std::size_t own = out.size();
  for (std::size_t i = 0; i < own; ++i) {
    UndoCase absent = out[i];
    absent.name = absent.name + ", no files";
    absent.files.erase(std::remove_if(absent.files.begin(), absent.files.end(),
                                      [](const FileCase& f) { return f.rel.find("Packages") != std::string::npos; }),
                       absent.files.end());
    for (auto& f : absent.files) f.first.reset();
    out.push_back(absent);
  }
  return out;
}

class RestoreTest : public EngineFixture {
 protected:
  Result<AppConfigStatus> configure(const std::string& id, const std::string& key) {
    return engine_.ConfigureApp({.AppID = id, .CustomPath = "", .BaseURL = "https://relay.example/v1",
                                 .APIKey = key, .ModelName = "", .Models = {}});
  }
};

TEST_F(RestoreTest, EveryWriterComesBackToTheFirstStatePlusTheUsersLaterEdit) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    TempHome home;  // a fresh home per case
    FakePlatform platform;
    Engine engine(platform);
    fs::create_directories(home.path() / "bin");
    home.setEnv("PATH", (home.path() / "bin").string());
    c.install(home, platform);

    for (const auto& f : c.files) {
      if (f.first) home.write(f.rel, *f.first);
    }
    auto request = [&](const std::string& key) {
      return ConfigureRequest{.AppID = c.id, .CustomPath = "", .BaseURL = "https://relay.example/v1",
                              .APIKey = key, .ModelName = "", .Models = {}};
    };
    auto first = engine.ConfigureApp(request("sk-first-0123456789"));
    ASSERT_TRUE(first) << first.error();
    ASSERT_EQ(first->CheckStatus, "ok") << first->CheckMessage;
    EXPECT_FALSE(first->RestoreFiles.empty());

    for (const auto& f : c.files) {
      if (!f.editPath.empty()) {
        const bool listRoot = f.rel.ends_with(".patch.yml");
        editFile(home.path() / f.rel, f.editPath, listRoot);
      }
    }
    auto second = engine.ConfigureApp(request("sk-second-0123456789"));
    ASSERT_TRUE(second) << second.error();

    std::map<std::string, std::string> beforeUndo;
    for (const auto& f : c.files) beforeUndo[f.rel] = readFile(home.path() / f.rel);

    auto undone = engine.RestoreApp(c.id, "sk-second-0123456789", "https://relay.example");
    ASSERT_TRUE(undone) << undone.error();
    EXPECT_NE(undone->CheckStatus, "ok");
    EXPECT_TRUE(undone->RestoreFiles.empty());
    EXPECT_EQ(undone->CheckMessage.find("保留当前值"), std::string::npos) << undone->CheckMessage;

    for (const auto& f : c.files) {
      SCOPED_TRACE(f.rel);
      const fs::path path = home.path() / f.rel;
      const Format format = formatOf(path);
      const bool listRoot = f.rel.ends_with(".patch.yml");
      std::error_code ec;
      if (f.editPath.empty()) {
        // Untouched by the user: exactly the first state, bytes and all.
        if (f.first) EXPECT_EQ(readFile(path), *f.first);
        else EXPECT_FALSE(fs::exists(path, ec));
      } else if (format == Format::Toml) {
        auto expected = parseTOML(f.first.value_or(""));
        ASSERT_TRUE(expected.has_value());
        expected->insert_or_assign(f.editPath.back(), "kept");
        auto actual = parseTOML(readFile(path));
        ASSERT_TRUE(actual.has_value()) << readFile(path);
        EXPECT_EQ(*actual, *expected) << readFile(path);
      } else {
        Json expected = treeOf(format, f.first.value_or(""), listRoot);
        userEdit(expected, f.editPath);
        // YAML is compared in its written form, where a text and a plain
        // scalar with the same characters look alike.
        if (format == Format::Yaml) EXPECT_EQ(readFile(path), serialise(format, expected));
        else EXPECT_EQ(treeOf(format, readFile(path), listRoot), expected) << readFile(path);
      }
      if (f.first) {
        EXPECT_EQ(readFile(originalCopyPath(path)), *f.first);
      } else {
        EXPECT_FALSE(fs::exists(originalCopyPath(path), ec));
      }
      // The state just before the undo is in ".bak" wherever the undo wrote.
      if (readFile(path) != beforeUndo[f.rel]) {
        EXPECT_EQ(readFile(path.string() + ".bak"), beforeUndo[f.rel]);
      }
    }
    if (c.id == "claude_desktop") {
      auto gatewayConfig = parseJSON(readFile(home.dataDir() / "claude_desktop_proxy.json"));
      ASSERT_TRUE(gatewayConfig.has_value());
      EXPECT_EQ((*gatewayConfig)["target_base_url"], "");
      EXPECT_EQ((*gatewayConfig)["api_key"], "");
    }

    // A second undo finds nothing of the program's left: it says so, and
    // not one byte anywhere changes.
    const auto settled = snapshot(home.path());
    auto again = engine.RestoreApp(c.id, "sk-second-0123456789", "https://relay.example");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().rfind("没有可还原的内容：", 0), 0u) << again.error();
    EXPECT_EQ(snapshot(home.path()), settled);
  }
}

// A home folder with a Chinese name (a Windows user called 张三): the
// files, the record, the labels of the card and the report all name it.
TEST_F(RestoreTest, AChineseHomeFolderIsNamedRightEverywhere) {
  const fs::path zhang = home_.path() / fs::path(u8"张三");
  fs::create_directories(zhang);
  home_.setEnv("HOME", pathToUTF8(zhang));
  home_.setEnv("USERPROFILE", pathToUTF8(zhang));
  testing::writeFile(zhang / ".claude" / "settings.json", R"({"env":{"ANTHROPIC_MODEL":"mine"}})");
  ASSERT_TRUE(configure("claude_cli", "sk-first-0123456789"));

  const std::string shown = testing::shownPath("~/.claude/settings.json");
  EXPECT_EQ(engine_.restorableFiles("claude_cli"), std::vector<std::string>{shown});
  const std::string report = engine_.BuildDiagnosticReport("sk-first-0123456789", "https://relay.example");
  EXPECT_NE(report.find("原始状态: 已保留（记录 ~"), std::string::npos) << report;
  EXPECT_NE(report.find(shown + ".original"), std::string::npos) << report;

  auto undone = engine_.RestoreApp("claude_cli", "sk-first-0123456789", "https://relay.example");
  ASSERT_TRUE(undone) << undone.error();
  EXPECT_EQ(undone->ConfigPath, shown);
  EXPECT_EQ(readFile(zhang / ".claude" / "settings.json"), R"({"env":{"ANTHROPIC_MODEL":"mine"}})");
}

TEST_F(RestoreTest, NothingToUndoBeforeAnyConfigure) {
  installCommand("claude");
  auto undone = engine_.RestoreApp("claude_cli", "sk-abc", "https://relay.example");
  ASSERT_FALSE(undone);
  EXPECT_EQ(undone.error(), "没有可还原的内容：Claude CLI 尚未由本程序配置过");
  EXPECT_FALSE(fs::exists(home_.path() / ".claude" / "settings.json"));
  EXPECT_EQ(engine_.RestoreApp("nope", "", "").error(), "不支持的应用: nope");
}

TEST_F(RestoreTest, FirstStateIsKeptOnceWithItsRecord) {
  installCommand("claude");
  const std::string mine = R"({"env":{"ANTHROPIC_MODEL":"mine"}})";
  auto settings = home_.write(".claude/settings.json", mine);
  fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(configure("claude_cli", "sk-first-0123456789"));
  ASSERT_TRUE(configure("claude_cli", "sk-second-0123456789"));

  // The copy holds the user's bytes, not the first configure's output, and
  // is private because the file holds a key.
  EXPECT_EQ(readFile(originalCopyPath(settings)), mine);
  if (testing::kPosixModes) { EXPECT_EQ(fileMode(originalCopyPath(settings)), 0600u); }

  auto record = parseJSON(readFile(home_.dataDir() / "originals.json"));
  ASSERT_TRUE(record.has_value());
  const Json& file = (*record)["claude_cli"]["files"][pathToUTF8(settings)];
  EXPECT_EQ(file["existed"], true);
  EXPECT_EQ(file["size"], mine.size());
  EXPECT_EQ(file["sha256"], sha256Hex(mine));
  EXPECT_EQ((*record)["claude_cli"]["configured"], true);
  if (testing::kPosixModes) { EXPECT_EQ(fileMode(home_.dataDir() / "originals.json"), 0600u); }
}

TEST_F(RestoreTest, AFileWithoutAKeyGetsItsModeBack) {
  installProgramFolder("Claude");
  auto main = home_.write("AppData/Local/Claude/claude_desktop_config.json", R"({"deploymentMode":"1p"})");
  fs::permissions(main, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(configure("claude_desktop", "sk-first-0123456789"));
  if (testing::kPosixModes) { EXPECT_EQ(fileMode(originalCopyPath(main)), 0644u); }
  ASSERT_TRUE(engine_.RestoreApp("claude_desktop", "", ""));
  EXPECT_EQ(readFile(main), R"({"deploymentMode":"1p"})");
  if (testing::kPosixModes) { EXPECT_EQ(fileMode(main), 0644u); }
}

TEST_F(RestoreTest, AbsentFileIsRecordedAsAbsent) {
  installCommand("codex");
  ASSERT_TRUE(configure("codex", "sk-first-0123456789"));
  auto record = parseJSON(readFile(home_.dataDir() / "originals.json"));
  ASSERT_TRUE(record.has_value());
  const Json& files = (*record)["codex"]["files"];
  ASSERT_EQ(files.size(), 3u);
  for (const auto& [path, entry] : files.items()) {
    EXPECT_EQ(entry, Json({{"existed", false}, {"role", entry["role"]}})) << path;
  }
}

// A fresh home with Claude Code installed and the user's own settings.json,
// configured once by the program.
struct ConfiguredClaude {
  explicit ConfiguredClaude(const std::string& first) {
    fs::create_directories(home.path() / "bin");
    home.setEnv("PATH", (home.path() / "bin").string());
    fs::permissions(home.write("bin/claude", "#!/bin/sh\n"), fs::perms::owner_all);
    settings = home.write(".claude/settings.json", first);
    auto configured = configure("sk-first-0123456789");
    EXPECT_TRUE(configured) << configured.error();
  }
  Result<AppConfigStatus> configure(const std::string& key) {
    return engine.ConfigureApp({.AppID = "claude_cli", .CustomPath = "", .BaseURL = "https://relay.example/v1",
                                .APIKey = key, .ModelName = "", .Models = {}});
  }

  TempHome home;
  FakePlatform platform;
  Engine engine{platform};
  fs::path settings;
};

// A first-state copy that is gone or altered cannot be put back: the undo
// takes out only what the program wrote, keeps the user's own values, and
// says plainly that it could not restore the earlier ones.
TEST_F(RestoreTest, ABrokenFirstStateCopyIsAnErrorAndOnlyOurValuesGo) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& copy, const fs::path& record)> breakIt;
  };
  const Case cases[] = {
      {"deleted", [](const fs::path& copy, const fs::path&) { fs::remove(copy); }},
      {"edited",
       [](const fs::path& copy, const fs::path&) { writeFile(copy, R"({"env":{"ANTHROPIC_MODEL":"forged"}})"); }},
      {"a folder",
       [](const fs::path& copy, const fs::path&) {
         fs::remove(copy);
         fs::create_directories(copy);
       }},
      {"wrong digest",
       [](const fs::path&, const fs::path& record) {
         auto json = parseJSON(readFile(record)).value();
         for (auto& [path, file] : json["claude_cli"]["files"].items()) file["sha256"] = std::string(64, '0');
         writeFile(record, encodeJSON(json, {.indent = 2}));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfiguredClaude claude(R"({"env":{"ANTHROPIC_MODEL":"mine","OTHER":"1"},"x":1})");
    auto& [home, platform, engine, settings] = claude;
    // The user points Claude Code at a model of their own afterwards.
    auto edited = parseJSON(readFile(settings)).value();
    edited["env"]["ANTHROPIC_MODEL"] = "users-later-model";
    writeFile(settings, encodeJSON(edited, {.indent = 2}));
    c.breakIt(originalCopyPath(settings), home.dataDir() / "originals.json");
    EXPECT_FALSE(engine.restorableFiles("claude_cli").empty()) << "the card offers the undo while our values are in";

    auto undone = engine.RestoreApp("claude_cli", "sk-first-0123456789", "https://relay.example");
    ASSERT_FALSE(undone);
    EXPECT_EQ(undone.error(), "原始副本缺失或已被改动：已移除本程序写入的内容，无法恢复原来的取值（" +
                                  testing::shownPath("~/.claude/settings.json") + "）");
    EXPECT_EQ(parseJSON(readFile(settings)).value(),
              Json::parse(R"({"env":{"ANTHROPIC_MODEL":"users-later-model","OTHER":"1"},"x":1})"))
        << readFile(settings);
    EXPECT_TRUE(engine.restorableFiles("claude_cli").empty()) << "none of our values are left";

    // The next configure keeps the user's file as it is now as the first state.
    ASSERT_TRUE(claude.configure("sk-again-0123456789"));
    const std::string userNow = readFile(withSuffix(settings, ".bak"));
    ASSERT_TRUE(engine.RestoreApp("claude_cli", "", ""));
    EXPECT_EQ(readFile(settings), userNow);
  }
}

TEST_F(RestoreTest, AContainerTheUserReplacedKeepsItsCurrentValue) {
  installCommand("claude");
  auto settings = home_.write(".claude/settings.json", R"({"env":{"ANTHROPIC_MODEL":"mine"},"x":1})");
  ASSERT_TRUE(configure("claude_cli", "sk-first-0123456789"));
  // The user turned "env" into something else: the first model has no place.
  writeFile(settings, R"({"env":"gone","x":2})");

  auto undone = engine_.RestoreApp("claude_cli", "sk-first-0123456789", "https://relay.example");
  ASSERT_TRUE(undone) << undone.error();
  EXPECT_EQ(parseJSON(readFile(settings)).value(), Json::parse(R"({"env":"gone","x":2})"));
  EXPECT_NE(undone->CheckMessage.find("保留了你之后改过的：env.ANTHROPIC_MODEL"), std::string::npos)
      << undone->CheckMessage;
}

TEST_F(RestoreTest, AnUnparsableFirstStateComesBackWhole) {
  installCommand("claude");
  const std::string broken = "{not json";
  auto settings = home_.write(".claude/settings.json", broken);
  ASSERT_TRUE(configure("claude_cli", "sk-first-0123456789"));
  ASSERT_TRUE(engine_.RestoreApp("claude_cli", "", ""));
  EXPECT_EQ(readFile(settings), broken);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// What the user does after the program's configure, and what the undo must
// leave: only values that are still the program's go back.
struct OwnershipCase {
  const char* name;
  std::string first;  // the user's settings.json before the configure
  std::function<void(TempHome&, Engine&, const fs::path& settings)> afterConfigure;
  std::function<void(TempHome&, const fs::path& settings, const Result<AppConfigStatus>& undone,
                     const std::string& beforeUndo)>
      check;
  bool makesLinks = false;  // skipped where the system refuses symbolic links
};

// Whether this system lets the tests make symbolic links (Windows gives the
// right to administrators and developer mode only; mingw's library has no
// symbolic links at all).
bool linksCanBeMade(const fs::path& dir) {
  std::error_code made, removed;
  fs::create_symlink(dir / "probe-target", dir / "probe-link", made);
  fs::remove(dir / "probe-link", removed);
  return !made;
}

TEST_F(RestoreTest, UndoRevertsOnlyWhatIsStillOurs) {
  auto setEnv = [](const fs::path& settings, const std::map<std::string, std::string>& values) {
    auto doc = parseJSON(readFile(settings)).value();
    for (const auto& [k, v] : values) doc["env"][k] = v;
    writeFile(settings, encodeJSON(doc, {.indent = 2}));
  };
  const std::vector<OwnershipCase> cases = {
      {"the user changed two of our members",
       R"({"env":{"ANTHROPIC_MODEL":"mine"},"x":1})",
       [&](TempHome&, Engine&, const fs::path& s) {
         setEnv(s, {{"ANTHROPIC_BASE_URL", "https://my-proxy.example"}, {"ANTHROPIC_MODEL", "my-own"}});
       },
       [](TempHome&, const fs::path& s, const Result<AppConfigStatus>& undone, const std::string&) {
         ASSERT_TRUE(undone) << undone.error();
         EXPECT_EQ(parseJSON(readFile(s)).value(),
                   Json::parse(R"({"env":{"ANTHROPIC_BASE_URL":"https://my-proxy.example","ANTHROPIC_MODEL":"my-own"},"x":1})"));
         EXPECT_NE(undone->CheckMessage.find("（已还原，保留了你之后改过的：env.ANTHROPIC_BASE_URL、env.ANTHROPIC_MODEL）"),
                   std::string::npos)
             << undone->CheckMessage;
       }},
      {"undo twice with the user's edits in between",
       R"({"env":{"ANTHROPIC_MODEL":"mine"}})",
       [&](TempHome&, Engine& engine, const fs::path& s) {
         ASSERT_TRUE(engine.RestoreApp("claude_cli", "", ""));
         setEnv(s, {{"ANTHROPIC_BASE_URL", "https://my-proxy.example"}, {"ANTHROPIC_MODEL", "my-own"}});
       },
       [](TempHome&, const fs::path& s, const Result<AppConfigStatus>& undone, const std::string& beforeUndo) {
         ASSERT_FALSE(undone);
         EXPECT_EQ(undone.error(), "没有可还原的内容：Claude CLI 的配置中已没有本程序写入的取值");
         EXPECT_EQ(readFile(s), beforeUndo);
       }},
      {"a file the user rewrote completely",
       R"({"env":{"ANTHROPIC_API_KEY":"sk-user-first","ANTHROPIC_MODEL":"mine"}})",
       [](TempHome&, Engine&, const fs::path& s) {
         writeFile(s, R"({"env":{"ANTHROPIC_AUTH_TOKEN":"sk-users-own","ANTHROPIC_BASE_URL":"https://mine.example"}})");
       },
       [](TempHome&, const fs::path& s, const Result<AppConfigStatus>& undone, const std::string& beforeUndo) {
         ASSERT_TRUE(undone) << undone.error();
         EXPECT_EQ(readFile(s), beforeUndo) << "the user's token stays, the value they dropped stays dropped";
       }},
      {"a link to the user's own dotfiles",
       R"({"env":{"ANTHROPIC_MODEL":"mine"}})",
       [](TempHome& home, Engine&, const fs::path& s) {
         auto target = home.write("dotfiles/claude.json", R"({"env":{"ANTHROPIC_MODEL":"dotfiles-model"}})");
         fs::remove(s);
         fs::create_symlink(target, s);
       },
       [](TempHome& home, const fs::path& s, const Result<AppConfigStatus>& undone, const std::string&) {
         ASSERT_TRUE(undone) << undone.error();
         EXPECT_TRUE(fs::is_symlink(s));
         EXPECT_EQ(home.read("dotfiles/claude.json"), R"({"env":{"ANTHROPIC_MODEL":"dotfiles-model"}})");
         EXPECT_FALSE(fs::exists(home.path() / "dotfiles/claude.json.bak")) << "nothing written there";
       },
       true},
      {"our file moved into the dotfiles and linked",
       R"({"env":{"ANTHROPIC_MODEL":"mine"}})",
       [](TempHome& home, Engine&, const fs::path& s) {
         auto target = home.write("dotfiles/claude.json", readFile(s));
         fs::remove(s);
         fs::create_symlink(target, s);
       },
       [](TempHome& home, const fs::path& s, const Result<AppConfigStatus>& undone, const std::string&) {
         ASSERT_TRUE(undone) << undone.error();
         EXPECT_TRUE(fs::is_symlink(s));
         EXPECT_EQ(home.read("dotfiles/claude.json"), R"({"env":{"ANTHROPIC_MODEL":"mine"}})");
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfiguredClaude claude(c.first);
    auto& [home, platform, engine, settings] = claude;
    if (c.makesLinks && !linksCanBeMade(home.path())) continue;
    c.afterConfigure(home, engine, settings);
    const std::string beforeUndo = readFile(settings);
    auto undone = engine.RestoreApp("claude_cli", "sk-first-0123456789", "https://relay.example");
    c.check(home, settings, undone, beforeUndo);
  }
}

// Entries a writer drops from a list (those that are not objects) come back
// at their places, with a user's edit elsewhere in the file kept.
TEST_F(RestoreTest, ListItemsTheWriterDroppedComeBackInPlace) {
  installCommand("codebuddy");
  const std::string first = R"({"models":["note",{"id":"m1","vendor":"me"},7,{"id":"m2"}],"other":true})";
  auto models = home_.write(".codebuddy/models.json", first);
  ASSERT_TRUE(configure("codebuddy", "sk-first-0123456789"));
  auto doc = parseJSON(readFile(models)).value();
  doc["userLater"] = "kept";
  writeFile(models, encodeJSON(doc, {.indent = 2}));

  ASSERT_TRUE(engine_.RestoreApp("codebuddy", "", ""));
  auto expected = Json::parse(first);
  expected["userLater"] = "kept";
  EXPECT_EQ(parseJSON(readFile(models)).value(), expected) << readFile(models);
}

TEST_F(RestoreTest, AReadOnlyFileKeepsItsMode) {
  if (!testing::kPosixModes) GTEST_SKIP() << "modes are the ACL's on Windows";
  installCommand("claude");
  const std::string mine = R"({"env":{"ANTHROPIC_MODEL":"mine"}})";
  auto settings = home_.write(".claude/settings.json", mine);
  fs::permissions(settings, fs::perms::owner_read | fs::perms::group_read);
  if (!configure("claude_cli", "sk-first-0123456789")) GTEST_SKIP() << "a read-only file is not configured";
  ASSERT_TRUE(engine_.RestoreApp("claude_cli", "", ""));
  EXPECT_EQ(readFile(settings), mine);
  EXPECT_EQ(fileMode(settings), 0440u);
}

// A configure whose writer fails before it writes leaves the record as it
// was: the tool is not marked as configured.
TEST_F(RestoreTest, AConfigureThatFailsBeforeWritingLeavesTheRecord) {
  installCommand("claude");
  fs::create_directories(home_.path() / ".claude" / "settings.json");  // a folder where the file goes
  ASSERT_FALSE(configure("claude_cli", "sk-first-0123456789"));
  EXPECT_FALSE(keptState(platform_, "claude_cli").has_value());
  EXPECT_TRUE(engine_.restorableFiles("claude_cli").empty());
  EXPECT_FALSE(fs::exists(home_.dataDir() / "originals.json"));
}

// A record that cannot be saved before the write: nothing is written, and
// the error says why.
TEST_F(RestoreTest, ARecordThatCannotBeSavedStopsTheWrite) {
  installCommand("claude");
  const std::string mine = R"({"env":{"ANTHROPIC_MODEL":"mine"}})";
  auto settings = home_.write(".claude/settings.json", mine);
  fs::create_directories(home_.dataDir() / "originals.json");  // cannot be replaced
  auto r = configure("claude_cli", "sk-first-0123456789");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("无法保存原始配置副本: ")) << r.error();
  EXPECT_EQ(readFile(settings), mine);
  EXPECT_FALSE(fs::exists(withSuffix(settings, ".original")));
}

// Copies an earlier configure made, killed before any record was saved:
// the card offers the undo and the undo takes them as the first states.
TEST_F(RestoreTest, UnrecordedCopiesAreTheFirstStates) {
  installCommand("claude");
  const std::string mine = R"({"env":{"ANTHROPIC_MODEL":"mine"},"theme":"dark"})";
  auto settings = home_.write(".claude/settings.json",
                              R"({"env":{"ANTHROPIC_MODEL":"mine","ANTHROPIC_AUTH_TOKEN":"sk-ours-0123456789",)"
                              R"("ANTHROPIC_BASE_URL":"https://relay.example"},"theme":"dark"})");
  home_.write(".claude/settings.json.original", mine);
  EXPECT_EQ(engine_.restorableFiles("claude_cli"), std::vector<std::string>{engine_.shortenHomePath(pathToUTF8(settings))});
  EXPECT_FALSE(fs::exists(home_.dataDir() / "originals.json"));  // looking saves nothing
  auto r = engine_.RestoreApp("claude_cli", "", "");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*parseJSON(readFile(settings)), *parseJSON(mine));
  EXPECT_TRUE(engine_.restorableFiles("claude_cli").empty());
}

}  // namespace
}  // namespace qv
