
#include "engine_fixture.h"
#include "support/json.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::EngineFixture;
using testing::readFile;

using CatalogueTest = EngineFixture;

TEST_F(CatalogueTest, TenToolsInScanOrderWithTheirDefaults) {
  const auto defs = allTools();
  std::vector<std::string> ids;
  for (const Tool* d : defs) ids.push_back(d->ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"deepseek_harness", "workbuddy", "codebuddy", "claude_cli", "claude_desktop",
                                           "codex", "cherry_studio", "opencode", "zcode", "qoder"}));
  const fs::path h = home_.path();
  const fs::path roaming = h / "AppData" / "Roaming";
  const std::vector<fs::path> expected = {
      h / ".dsh" / "profiles" / "desktop" / "cordis.patch.yml",
      h / ".workbuddy" / "models.json",
      h / ".codebuddy" / "models.json",
      h / ".claude" / "settings.json",
      h / "AppData" / "Local" / "Claude" / "claude_desktop_config.json",
      h / ".codex" / "config.toml",
      roaming / "CherryStudio" / "Data" / "cherrystudio.sqlite",
      h / ".config" / "opencode" / "opencode.json",
      h / ".zcode" / "v2" / "provider_config.json",
      h / ".qoder-cn" / "settings.json",
  };
  for (std::size_t i = 0; i < defs.size(); ++i) EXPECT_EQ(defs[i]->ResolvePath(platform_, h), expected[i]) << ids[i];

  const auto& cli = *defs[3];
  EXPECT_EQ(cli.Name, "Claude CLI");
  EXPECT_EQ(cli.Category, "终端编程");
  EXPECT_TRUE(cli.SupportModel);
  EXPECT_TRUE(cli.RegistryKeywords.empty());
  EXPECT_EQ(cli.Description, "写 ~/.claude/settings.json 的 env 段：站点地址 + 密钥 + 模型槽位。改完重开终端生效。");
  EXPECT_EQ(defs[7]->AppFolders, std::vector<std::string>{(fs::path(".config") / "opencode").string()});
}

TEST_F(CatalogueTest, OneTableFoundByExactID) {
  // Built once: every call hands out the same records.
  const auto a = allTools();
  const auto b = allTools();
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i], b[i]);
    EXPECT_EQ(findTool(a[i]->ID), a[i]) << a[i]->ID;
  }
  EXPECT_EQ(a[0]->Name, "DeepSeek Harness");
  EXPECT_EQ(findTool("unknown"), nullptr);
  EXPECT_EQ(findTool("Codex"), nullptr);
}

TEST_F(CatalogueTest, DesktopAppsAreThoseWithProcesses) {
  for (const Tool* d : allTools()) {
    EXPECT_EQ(d->processes.has_value(), d->ID != "claude_cli" && d->ID != "opencode") << d->ID;
  }
}

TEST_F(CatalogueTest, CustomPathIsTrimmedAndStored) {
  ASSERT_TRUE(engine_.SetCustomPath("codex", "  /opt/codex/config.toml \t"));
  const fs::path file = home_.dataDir() / "app_paths.json";
  // Only the outer spaces and the tab are removed. The stored text has no newline at its end,
  // which this exact comparison would notice.
  EXPECT_EQ(readFile(file), "{\n  \"codex\": \"/opt/codex/config.toml\"\n}");
  if (testing::kPosixModes) {
    EXPECT_EQ(testing::fileMode(file), 0600u);
    EXPECT_EQ(testing::fileMode(home_.dataDir()), 0700u);
  }

  // The second value tells whether the path came from the user or is the default.
  auto [path, custom] = engine_.resolveAppPath(def("codex"));
  EXPECT_EQ(path, fs::path("/opt/codex/config.toml"));
  EXPECT_TRUE(custom);
}

TEST_F(CatalogueTest, BlankCustomPathResolvesToTheDefault) {
  home_.write(".qorvane-ai-assistant/app_paths.json", R"({"codex":"   ","zz_unknown":"/x"})");
  // A separate engine, so that the paths it knows come from the file just written.
  Engine engine(platform_);
  ASSERT_TRUE(engine.loadCustomPaths());
  auto [path, custom] = engine.resolveAppPath(def("codex"));
  EXPECT_EQ(path, home_.path() / ".codex" / "config.toml");
  EXPECT_FALSE(custom);
  // Ids outside the catalogue survive a save.
  ASSERT_TRUE(engine.SetCustomPath("qoder", ""));
  // Blank values are kept as they are: the three spaces are neither trimmed nor dropped on load,
  // and setting an empty path stores "" instead of removing the id.
  EXPECT_EQ(readFile(home_.dataDir() / "app_paths.json"),
            "{\n  \"codex\": \"   \",\n  \"qoder\": \"\",\n  \"zz_unknown\": \"/x\"\n}");
}

TEST_F(CatalogueTest, DamagedStoreStartsEmpty) {
  // Text that does not parse, JSON of the wrong kind and a path that is not a string all leave the
  // new engine usable, with the default path for codex.
  for (const char* content : {"{not json", "null", "[1]", "{\"codex\": 5}"}) {
    SCOPED_TRACE(content);
    home_.write(".qorvane-ai-assistant/app_paths.json", content);
    auto engine = NewEngine(platform_);
    EXPECT_FALSE(engine->resolveAppPath(def("codex")).second);
  }
  home_.write(".qorvane-ai-assistant/app_paths.json", "null");
  Engine engine(platform_);
  // A stored "null" counts as a successful load without paths, whereas a missing file, checked
  // next, reports failure.
  EXPECT_TRUE(engine.loadCustomPaths());
  fs::remove(home_.dataDir() / "app_paths.json");
  EXPECT_FALSE(engine.loadCustomPaths());
}

TEST_F(CatalogueTest, SaveFailureKeepsTheNewValueInMemory) {
  // A plain file occupies the place of the data folder, so the store cannot be created and the
  // save has to fail.
  home_.write(".qorvane-ai-assistant", "a file where the folder should be");
  EXPECT_FALSE(engine_.SetCustomPath("codex", "/c/config.toml"));
  EXPECT_EQ(engine_.resolveAppPath(def("codex")).first, fs::path("/c/config.toml"));
}

TEST_F(CatalogueTest, ShortenHomePath) {
  const std::string h = home_.path().string();
  EXPECT_EQ(engine_.shortenHomePath(h + "/.codex/config.toml"), "~/.codex/config.toml");
  EXPECT_EQ(engine_.shortenHomePath("/other/place"), "/other/place");
  // The home folder itself becomes a bare "~", with no slash.
  EXPECT_EQ(engine_.shortenHomePath(h), "~");
  // A sibling folder whose name merely starts with the home folder's name.
  EXPECT_EQ(engine_.shortenHomePath(h + "b/x"), h + "b/x");
  // Upper-casing the home path shows that the prefix is compared with its case; the path comes
  // back unchanged. The cast to unsigned char is needed because toupper is undefined for negative
  // values.
  std::string upper = h;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(engine_.shortenHomePath(upper + "/x"), upper + "/x");
  if (testing::kHomeCanBeUnknown) {
    home_.setEnv("HOME", std::nullopt);
    // Without a known home folder there is nothing to shorten, so the path is returned whole.
    EXPECT_EQ(engine_.shortenHomePath(h + "/x"), h + "/x");
  }
}

// The steps build on each other: files written for one candidate stay on disk, so each later
// result shows which candidate wins over those already there.
TEST_F(CatalogueTest, ClaudeDesktopConfigCandidates) {
  const fs::path local = home_.path() / "AppData" / "Local";
  const fs::path roaming = home_.path() / "AppData" / "Roaming";
  const fs::path h = home_.path();
  // Nothing on disk: the first candidate.
  EXPECT_EQ(resolveClaudeDesktopConfigPath(platform_, h), local / "Claude" / "claude_desktop_config.json");
  // Roaming copy exists.
  auto roamingFile = home_.write(roaming / "Claude" / "claude_desktop_config.json", "{}");
  EXPECT_EQ(resolveClaudeDesktopConfigPath(platform_, h), roamingFile);
  // The Store edition wins over the roaming copy; the first package in
  // lexical order that has the file.
  fs::create_directories(local / "Packages" / "Claude_aaa");
  auto store = home_.write(local / "Packages" / "Claude_bbb" / "LocalCache" / "Roaming" / "Claude" /
                               "claude_desktop_config.json",
                           "{}");
  home_.write(local / "Packages" / "Claude_ccc" / "LocalCache" / "Roaming" / "Claude" / "claude_desktop_config.json",
              "{}");
  EXPECT_EQ(resolveClaudeDesktopConfigPath(platform_, h), store);
  // The result is a sibling of the folder that holds the config file, so it follows whichever
  // edition was found.
  EXPECT_EQ(resolveClaudeThreePDir(store), local / "Packages" / "Claude_bbb" / "LocalCache" / "Roaming" / "Claude-3p");
  EXPECT_EQ(resolveClaudeThreePDir(roamingFile), roaming / "Claude-3p");
  // Neither variable set.
  home_.setEnv("LOCALAPPDATA", std::nullopt);
  home_.setEnv("APPDATA", std::nullopt);
  // The Store copies are still on disk but no longer reached without LOCALAPPDATA. The roaming
  // folder is then derived from the home folder passed in, for Cherry Studio as well.
  EXPECT_EQ(resolveClaudeDesktopConfigPath(platform_, h), h / "AppData" / "Roaming" / "Claude" /
                                                              "claude_desktop_config.json");
  EXPECT_EQ(resolveCherryStudioConfigPath(platform_, h),
            h / "AppData" / "Roaming" / "CherryStudio" / "Data" / "cherrystudio.sqlite");
}

// Current releases read the library under LOCALAPPDATA, for the Store
// edition too; the older place is kept in step only where it exists.
TEST_F(CatalogueTest, ClaudeDesktopLibraries) {
  const fs::path local = home_.path() / "AppData" / "Local";
  const fs::path roaming = home_.path() / "AppData" / "Roaming";
  const fs::path current = local / "Claude-3p" / "configLibrary";
  const fs::path roamingConfig = roaming / "Claude" / "claude_desktop_config.json";
  const fs::path storeConfig =
      local / "Packages" / "Claude_pkg" / "LocalCache" / "Roaming" / "Claude" / "claude_desktop_config.json";
  EXPECT_EQ(claudeDesktopLibrary(platform_), current);
  EXPECT_EQ(claudeDesktopLibraries(platform_, roamingConfig), std::vector<fs::path>{current});
  EXPECT_EQ(claudeDesktopLibraries(platform_, storeConfig), std::vector<fs::path>{current});

  fs::create_directories(roaming / "Claude-3p" / "configLibrary");
  fs::create_directories(storeConfig.parent_path().parent_path() / "Claude-3p" / "configLibrary");
  EXPECT_EQ(claudeDesktopLibraries(platform_, roamingConfig),
            (std::vector<fs::path>{current, roaming / "Claude-3p" / "configLibrary"}));
  EXPECT_EQ(claudeDesktopLibraries(platform_, storeConfig),
            (std::vector<fs::path>{current, storeConfig.parent_path().parent_path() / "Claude-3p" / "configLibrary"}));
  // A configuration under LOCALAPPDATA has its older place there: one library.
  fs::create_directories(current);
  EXPECT_EQ(claudeDesktopLibraries(platform_, local / "Claude" / "claude_desktop_config.json"),
            std::vector<fs::path>{current});

  home_.setEnv("LOCALAPPDATA", std::nullopt);
  EXPECT_EQ(claudeDesktopLibrary(platform_), home_.path() / "AppData" / "Local" / "Claude-3p" / "configLibrary");
}

// Places the tools move their data to.
TEST_F(CatalogueTest, MovedDataFolders) {
  const fs::path h = home_.path();
  auto pathOf = [&](const std::string& id) {
    const Tool* d = findTool(id);
    return d != nullptr ? d->ResolvePath(platform_, h) : fs::path();
  };
  // Cherry Studio's userData moved with ~/.cherrystudio/boot-config.json.
  const fs::path moved = h / "D" / "Cherry Data";
  for (const std::string& boot : {R"({"app":{"user_data_path":")" + moved.generic_string() + R"("}})",
                                  R"({"app.user_data_path":")" + moved.generic_string() + R"("})"}) {
    SCOPED_TRACE(boot);
    home_.write(".cherrystudio/boot-config.json", boot);
    EXPECT_EQ(pathOf("cherry_studio"), fs::path(moved.generic_string()) / "Data" / "cherrystudio.sqlite");
  }
  for (const char* boot : {R"({"app":{"user_data_path":""}})", "{broken", R"({"app":{"other":1}})"}) {
    SCOPED_TRACE(boot);
    home_.write(".cherrystudio/boot-config.json", boot);
    EXPECT_EQ(pathOf("cherry_studio"), h / "AppData" / "Roaming" / "CherryStudio" / "Data" / "cherrystudio.sqlite");
  }
  // DeepSeek Harness under DSH_HOME.
  home_.setEnv("DSH_HOME", (h / "dsh-data").string());
  EXPECT_EQ(pathOf("deepseek_harness"), h / "dsh-data" / "profiles" / "desktop" / "cordis.patch.yml");
  EXPECT_EQ(deepSeekHarnessHome(platform_), h / "dsh-data");
  // Qoder: the international edition's file where only its folder is there.
  EXPECT_EQ(pathOf("qoder"), h / ".qoder-cn" / "settings.json");
  fs::create_directories(h / ".qoder");
  EXPECT_EQ(pathOf("qoder"), h / ".qoder" / "settings.json");
  EXPECT_EQ(qoderInternationalSettings(platform_), h / ".qoder" / "settings.json");
  fs::create_directories(h / ".qoder-cn");
  EXPECT_EQ(pathOf("qoder"), h / ".qoder-cn" / "settings.json");
}

}  // namespace
}  // namespace qv
