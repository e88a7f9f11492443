// The session record and "session.json": loading, the exact bytes written,
// the folder and file modes, and the setters' trimming rules.
#include <gtest/gtest.h>

#include "app/settings.h"
#include "relay_fixture.h"
#include "files/write_lock.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

// A client created in a home with (or without) a prepared session file.
class SessionStoreTest : public ::testing::Test {
 protected:
  // Each call builds a separate client over the same home, so a later start() knows only what an
  // earlier client left on disk, as after a restart.
  std::unique_ptr<Client> start() { return NewClient(*platform); }
  fs::path file() const { return home.dataDir() / "session.json"; }

  TempHome home;
  std::unique_ptr<Platform> platform = newNativePlatform();
};

TEST_F(SessionStoreTest, NoFileStartsSignedOutOnTheDefaultOrigin) {
  auto session = start()->GetSession();
  // The default origin is spliced in from the constant, so the test survives a change of origin
  // but still pins the member names and their order.
  EXPECT_EQ(encode(session), std::string(R"({"base_url":")") + settings::kDefaultRelayOrigin +
                                 R"(","mode":"","access_token":"","refresh_token":"","selected_key":"","email":""})");
}

TEST_F(SessionStoreTest, StartUpLoadsTheFile) {
  struct Case {
    const char* name;
    std::string content;
    std::string baseURL;
    std::string key;
  };
  const std::string dflt = settings::kDefaultRelayOrigin;
  const std::vector<Case> cases = {
      {"blank_base_url_becomes_default", R"({"base_url":"  ","mode":"key","selected_key":"sk-1"})", dflt, "sk-1"},
      {"trailing_slash_is_kept_as_stored", R"({"base_url":"https://r.example/ ","selected_key":"k"})",
       "https://r.example/ ", "k"},
      {"missing_keys_are_empty", R"({"mode":"key"})", dflt, ""},
      {"not_json_is_ignored", "{not json", dflt, ""},
      {"empty_file_is_ignored", "", dflt, ""},
      {"member_names_ignore_case", R"({"BASE_URL":"https://c.example","Selected_Key":"sk-c"})", "https://c.example",
       "sk-c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The content must be in place before start(), because the client reads the file while it is
    // being created.
    home.write(file(), c.content);
    auto session = start()->GetSession();
    EXPECT_EQ(session.BaseURL, c.baseURL);
    EXPECT_EQ(session.SelectedKey, c.key);
  }
}

TEST_F(SessionStoreTest, SaveWritesTheExactContentPrivately) {
  home.write(file(), "{broken");  // overwritten by the next save
  // The folder is opened up on purpose: the 0700 check below then shows that a save tightens a
  // folder that already exists.
  fs::permissions(home.dataDir(), static_cast<fs::perms>(0755));
  auto client = start();
  ASSERT_TRUE(client->SetBaseURL("https://r.example"));
  ASSERT_TRUE(client->SetSelectedKey("sk-<&>"));
  EXPECT_EQ(home.read(file()),
            "{\n"
            "  \"base_url\": \"https://r.example\",\n"
            "  \"mode\": \"\",\n"
            "  \"access_token\": \"\",\n"
            "  \"refresh_token\": \"\",\n"
            "  \"selected_key\": \"sk-\\u003c\\u0026\\u003e\",\n"
            "  \"email\": \"\"\n"
            "}");
  if (testing::kPosixModes) { EXPECT_EQ(fileMode(file()), 0600u); }
  if (testing::kPosixModes) { EXPECT_EQ(fileMode(home.dataDir()), 0700u); }
  // Nothing but the file itself (and the folder's lock file) is left in the folder.
  std::vector<std::string> names;
  // A temporary file left behind by either of the two saves would show up in this listing.
  for (const auto& e : fs::directory_iterator(home.dataDir())) {
    if (e.path().filename() != kDataFolderLockName) names.push_back(e.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"session.json"});
  // And it reads back as saved.
  EXPECT_EQ(encode(start()->GetSession()), encode(client->GetSession()));
}

TEST_F(SessionStoreTest, FirstSaveCreatesAPrivateFolder) {
  auto client = start();
  // The test prepares no file or folder of its own, so the modes checked below must come from this
  // one save.
  ASSERT_TRUE(client->SaveSession());
  if (testing::kPosixModes) { EXPECT_EQ(fileMode(home.dataDir()), 0700u); }
  if (testing::kPosixModes) { EXPECT_EQ(fileMode(file()), 0600u); }
}

TEST_F(SessionStoreTest, SettersTrimAndKeepTheChangeWhenTheSaveFails) {
  auto client = start();
  const std::string dflt = settings::kDefaultRelayOrigin;
  // Outer blanks go first, then every trailing slash; a path such as /v1 stays. "/" has nothing
  // left after that and so counts as blank.
  const std::vector<std::pair<std::string, std::string>> baseURLs = {
      {"  https://r.example///  ", "https://r.example"},
      {"https://r.example/v1/", "https://r.example/v1"},
      {"", dflt},
      {"/", dflt},
      {" \t ", dflt},
  };
  for (const auto& [given, stored] : baseURLs) {
    ASSERT_TRUE(client->SetBaseURL(given));
    EXPECT_EQ(client->GetSession().BaseURL, stored) << given;
  }
  ASSERT_TRUE(client->SetSelectedKey("  sk-1 \n"));
  EXPECT_EQ(client->GetSession().SelectedKey, "sk-1");
  ASSERT_TRUE(client->SetSelectedKey(""));
  EXPECT_EQ(client->GetSession().SelectedKey, "");

  // A file where the data folder belongs makes every save fail.
  fs::remove_all(home.dataDir());
  // The folder had to be removed first, since a file cannot take the path of an existing folder.
  home.write(home.dataDir(), "");
  Status r = client->SetSelectedKey("sk-2");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find(".qorvane-ai-assistant"), std::string::npos) << r.error();
  // A failed save does not roll back: memory already holds sk-2, so a caller must not read the
  // error as "nothing changed".
  EXPECT_EQ(client->GetSession().SelectedKey, "sk-2");
}

TEST_F(SessionStoreTest, ClearSessionKeepsTheBaseURLAndDeletesTheFile) {
  auto client = start();
  ASSERT_TRUE(client->ClearSession());  // no file yet
  // Every member is filled, so the comparison after clearing would reveal one that was forgotten.
  home.write(file(), R"({"base_url":"https://r.example","mode":"account","access_token":"t","refresh_token":"r",)"
                     R"("selected_key":"k","email":"e"})");
  // This client was created before the file was written, so it has to load it explicitly.
  ASSERT_TRUE(client->LoadSession());
  ASSERT_TRUE(client->ClearSession());
  EXPECT_EQ(encode(client->GetSession()), encode(SessionState{.BaseURL = "https://r.example"}));
  EXPECT_FALSE(fs::exists(file()));
  // The next start is back on the default origin.
  EXPECT_EQ(start()->GetSession().BaseURL, settings::kDefaultRelayOrigin);
}

TEST_F(SessionStoreTest, UnknownHomeFailsLoadAndSaveButNotClear) {
  if (!kHomeCanBeUnknown) GTEST_SKIP() << "this system always knows the home folder";
  // The client is created while HOME is still set; the failures below show that the path is worked
  // out again on each call.
  auto client = start();
  home.setEnv("HOME", std::nullopt);
  EXPECT_FALSE(client->sessionFilePath());
  EXPECT_FALSE(client->LoadSession());
  EXPECT_FALSE(client->SaveSession());
  // Without a path there is no file to delete, and clearing still counts as a success.
  EXPECT_TRUE(client->ClearSession());
  EXPECT_EQ(client->GetSession().BaseURL, settings::kDefaultRelayOrigin);
}

}  // namespace
}  // namespace qv::testing
