#include "configurator/safe_files.h"

#include <gtest/gtest.h>

#include <functional>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "support/utf8_path.h"
#include "testing/small_stack.h"
#include "testing/temp_home.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::fileMode;
using testing::readFile;
using testing::TempHome;
using testing::writeFile;

// Sorted because directory_iterator gives no fixed order, and the tests compare whole lists or
// pick an entry by its index.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class SafeFilesTest : public ::testing::Test {
 protected:
#ifndef _WIN32
  // The modes of new folders depend on the umask, so it is pinned: 0777 without 022 gives the 0755
  // the tests expect. The mask belongs to the whole process, hence the restore in TearDown.
  void SetUp() override { oldMask_ = ::umask(022); }
  void TearDown() override { ::umask(oldMask_); }
  mode_t oldMask_{};
#endif
  TempHome home_;
};

// Whether this system lets the tests make symbolic links (Windows gives the
// right to administrators and to developer mode only).
bool canMakeSymlinks(const fs::path& dir) {
  std::error_code ec;
  // The target need not exist, since a dangling link is enough to prove the right. The error_code
  // overload turns a refusal into a false result instead of an exception.
  fs::create_symlink(dir / "probe-target", dir / "probe-link", ec);
  // Removes the link itself and not what it points to. If no link was made, remove just returns
  // false, so no check is needed first.
  fs::remove(dir / "probe-link");
  return !ec;
}

// The backup flag is set, yet no ".bak" may appear, because there was no earlier file to keep. The
// file is private (0600) while the folders made on the way get ordinary modes.
TEST_F(SafeFilesTest, WriteCreatesFolderChainWithoutBackup) {
  auto target = home_.path() / "a" / "b" / "c.json";
  ASSERT_TRUE(atomicWriteBytes(target, "hello", true));
  EXPECT_EQ(readFile(target), "hello");
  EXPECT_EQ(namesIn(target.parent_path()), std::vector<std::string>{"c.json"});
  if (testing::kPosixModes) { EXPECT_EQ(fileMode(target), 0600u); }
  if (testing::kPosixModes) { EXPECT_EQ(fileMode(home_.path() / "a"), 0755u); }
  if (testing::kPosixModes) { EXPECT_EQ(fileMode(home_.path() / "a" / "b"), 0755u); }
}

// One generation is kept: after "first" the backup holds "user's own", and after "second" it holds
// "first", so the user's text is gone by then.
TEST_F(SafeFilesTest, BackupHoldsThePreviousWriteOnly) {
  auto target = home_.write("cfg/settings.json", "user's own");
  ASSERT_TRUE(atomicWriteBytes(target, "first", true));
  EXPECT_EQ(readFile(target.string() + ".bak"), "user's own");
  ASSERT_TRUE(atomicWriteBytes(target, "second", true));
  EXPECT_EQ(readFile(target), "second");
  EXPECT_EQ(readFile(target.string() + ".bak"), "first");
  if (testing::kPosixModes) { EXPECT_EQ(fileMode(target.string() + ".bak"), 0600u); }
  EXPECT_EQ(namesIn(target.parent_path()), (std::vector<std::string>{"settings.json", "settings.json.bak"}));
}

TEST_F(SafeFilesTest, WithoutBackupFlagNoBakIsMade) {
  auto target = home_.write("x/own.json", "old");
  ASSERT_TRUE(atomicWriteBytes(target, "new", false));
  EXPECT_EQ(namesIn(target.parent_path()), std::vector<std::string>{"own.json"});
}

TEST_F(SafeFilesTest, FailedRenameRemovesTemporaryAndKeepsBak) {
  // A folder in the target's place cannot be replaced by a rename.
  auto target = home_.path() / "d" / "cfg";
  fs::create_directories(target / "inner");
  auto err = atomicWriteBytes(target, "data", false);
  ASSERT_FALSE(err);
  // Naming the rename step shows that the failure came at the end, after the temporary had been
  // written.
  EXPECT_NE(err.error().find("rename"), std::string::npos);
  EXPECT_EQ(namesIn(target.parent_path()), std::vector<std::string>{"cfg"});
}

TEST_F(SafeFilesTest, FolderThatCannotBeMadeFailsAndWritesNothing) {
  auto blocker = home_.write("blocker", "a file");
  // The parent chain runs through a regular file, so "blocker/sub" cannot become a folder and the
  // call has to stop before it writes.
  auto err = atomicWriteBytes(blocker / "sub" / "f.json", "data", true);
  ASSERT_FALSE(err);
  EXPECT_NE(err.error().find("mkdir"), std::string::npos);
  EXPECT_EQ(readFile(blocker), "a file");
}

// The name has 240 + 5 = 245 characters, within the usual limit of 255. The suffix ".tmp-" with 19
// digits adds 24 and makes 269, which is too long, whereas ".bak" would still fit at 249.
TEST_F(SafeFilesTest, FailedTemporaryWriteNamesTheNanosecondFile) {
  // A name that fits but leaves no room for ".tmp-<19 digits>" makes only
  // the temporary write fail; the target stays as it was.
  const std::string name = std::string(240, 'c') + ".toml";
  auto target = home_.write(name, "old");
  auto err = atomicWriteBytes(target, "x", true);
  ASSERT_FALSE(err);
  auto at = err.error().find(".toml.tmp-");
  ASSERT_NE(at, std::string::npos) << err.error();
  // The searched text ".toml.tmp-" is 10 characters long, so the digits start at at + 10 and run
  // up to the next colon.
  auto digits = err.error().substr(at + 10);
  digits = digits.substr(0, digits.find(':'));
  EXPECT_EQ(digits.size(), 19u) << err.error();
  EXPECT_EQ(readFile(target), "old");
}

struct ReadCase {
  const char* name;
  std::string content;
  std::string expected;  // encoded result
  // True when the reader must leave a copy named "f.json.broken-..." beside the file.
  bool brokenCopy;
};

// Text that is no JSON object gives {} and a broken copy, and so does a leading byte order mark.
// Empty or blank files also give {} but need no copy, as there is nothing to lose. Milder faults
// are absorbed without a copy: the last of two equal keys wins, and an invalid byte becomes
// U+FFFD.
TEST_F(SafeFilesTest, ReadJSONObjectSafeCases) {
  const std::vector<ReadCase> cases = {
      {"object", R"({"a":1,"b":{"c":[true,null]}})", R"({"a":1,"b":{"c":[true,null]}})", false},
      {"blank", " \n\t\r\n ", "{}", false},
      {"empty", "", "{}", false},
      {"array", "[]", "{}", true},
      {"null", "null", "{}", true},
      {"string", "\"text\"", "{}", true},
      {"syntax", "{\"a\":", "{}", true},
      {"bom", "\xEF\xBB\xBF{\"a\":1}", "{}", true},
      {"duplicates", R"({"a":1,"a":2})", R"({"a":2})", false},
      {"invalid utf8", "{\"a\":\"x\xFFy\"}", "{\"a\":\"x\xEF\xBF\xBDy\"}", false},
      // Node programs write and read escaped lone surrogates; they come back
      // as the same escapes.
      {"lone surrogates", R"({"a":"x\ud800y","b":"\udfff"})", R"({"a":"x\ud800y","b":"\udfff"})", false},
      {"nested too deep", testing::nested(60000, R"({"a":)", "}"), "{}", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto dir = home_.path() / "read" / c.name;
    auto file = dir / "f.json";
    writeFile(file, c.content);
    Json got;
    // The table includes 60000 nested objects. A reader that recursed once per level could run out
    // of stack there instead of returning {}.
    testing::onSmallStack([&] { got = readJSONObjectSafe(file); });
    // Comparing encoded text also checks that lone surrogates come back as escapes.
    EXPECT_EQ(encodeJSON(got), c.expected);
    auto names = namesIn(dir);
    if (c.brokenCopy) {
      ASSERT_EQ(names.size(), 2u);
      // "f.json" is a prefix of the copy's name and so sorts first, which puts the copy at index
      // 1.
      EXPECT_TRUE(names[1].starts_with("f.json.broken-"));
      EXPECT_EQ(names[1].size(), std::string("f.json.broken-").size() + 10);
      EXPECT_EQ(readFile(dir / names[1]), c.content);
      EXPECT_EQ(readFile(file), c.content);  // the damaged file stays in place
    } else {
      EXPECT_EQ(names, std::vector<std::string>{"f.json"});
    }
  }
}

// Neither case is an error for the caller: a missing file and a folder in the file's place both
// read as an empty object.
TEST_F(SafeFilesTest, ReadJSONObjectSafeOfMissingFileOrFolder) {
  EXPECT_EQ(readJSONObjectSafe(home_.path() / "none.json"), Json::object());
  fs::create_directories(home_.path() / "folder.json");
  EXPECT_EQ(readJSONObjectSafe(home_.path() / "folder.json"), Json::object());
  EXPECT_EQ(namesIn(home_.path() / "folder.json").size(), 0u);
}

TEST_F(SafeFilesTest, WriteJSONObjectBytes) {
  Json doc = Json::parse(R"({"b":{"z":[],"y":{}},"a":[1,2.5,"<tag> & co"],"A":1e21,"line":"x\u2028y"})");
  auto file = home_.path() / "out.json";
  ASSERT_TRUE(writeJSONObject(file, doc));
  EXPECT_EQ(readFile(file),
            "{\n"
            "  \"A\": 1e+21,\n"
            "  \"a\": [\n"
            "    1,\n"
            "    2.5,\n"
            "    \"\\u003ctag\\u003e \\u0026 co\"\n"
            "  ],\n"
            "  \"b\": {\n"
            "    \"y\": {},\n"
            "    \"z\": []\n"
            "  },\n"
            "  \"line\": \"x\\u2028y\"\n"
            "}\n");
}

// The read leaves the damaged file in place, so the write that follows finds "{oops" there and
// moves it into the backup. Without that, saving one key would destroy what the user had.
TEST_F(SafeFilesTest, BrokenFileIsBackedUpByTheFollowingWrite) {
  auto file = home_.write("w/settings.json", "{oops");
  auto doc = readJSONObjectSafe(file);
  doc["k"] = "v";
  ASSERT_TRUE(writeJSONObject(file, doc));
  EXPECT_EQ(readFile(file.string() + ".bak"), "{oops");
  EXPECT_EQ(readFile(file), "{\n  \"k\": \"v\"\n}\n");
}

// Keywords are tried in their own order, so "haiku" wins although "a-mini" is listed first.
// Matching ignores case, also beyond ASCII, and returns the model as it was spelled. With no match
// the first model is taken, and an empty list gives an empty string.
TEST(PickModelTest, KeywordPriorityBeatsListOrder) {
  EXPECT_EQ(pickModelByKeyword({"a-mini", "b-haiku"}, {"haiku", "mini"}), "b-haiku");
  EXPECT_EQ(pickModelByKeyword({"x", "Claude-Opus-4"}, {"opus"}), "Claude-Opus-4");
  EXPECT_EQ(pickModelByKeyword({"x", "y"}, {"none"}), "x");
  EXPECT_EQ(pickModelByKeyword({}, {"none"}), "");
  EXPECT_EQ(pickModelByKeyword({"m", "ÄBC-Ωmega"}, {"äbc-ω"}), "ÄBC-Ωmega");
}

TEST(PickModelTest, FourSlots) {
  using Slots = std::array<std::string, 4>;
  // Slots are filled independently, so one model may appear in several of them.
  EXPECT_EQ(pickClaudeFourSlots({"deepseek-chat", "claude-sonnet-4-5", "gpt-5.4"}),
            (Slots{"gpt-5.4", "claude-sonnet-4-5", "claude-sonnet-4-5", "deepseek-chat"}));
  EXPECT_EQ(pickClaudeFourSlots({"gemini-2.5-pro", "claude-sonnet-4-5"}),
            (Slots{"gemini-2.5-pro", "gemini-2.5-pro", "claude-sonnet-4-5", "gemini-2.5-pro"}));
  // An empty list still gives four usable names, unlike pickModelByKeyword, which returns an empty
  // string.
  EXPECT_EQ(pickClaudeFourSlots({}),
            (Slots{"gpt-6.2-sol", "deepseek-v4-pro", "deepseek-v4.1-flash-1017", "deepseek-v4.1-flash-official"}));
  // The result follows the order of the slots and not that of the list, where the haiku model
  // comes first.
  EXPECT_EQ(pickClaudeFourSlots({"claude-haiku-4", "claude-opus-4", "claude-fable-1", "claude-sonnet-4"}),
            (Slots{"claude-opus-4", "claude-fable-1", "claude-sonnet-4", "claude-haiku-4"}));
}

// Dotfiles linked into place from a repository stay linked: the write goes
// to the link's target, with its ".bak" beside the target.
TEST_F(SafeFilesTest, ALinkIsWrittenThroughToItsTarget) {
  if (!canMakeSymlinks(home_.path())) GTEST_SKIP() << "this system does not let us make symbolic links";
  struct Case {
    std::string name;
    bool relative;
    bool chain;
  } cases[] = {{"absolute", false, false}, {"relative", true, false}, {"chain", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto repo = home_.path() / c.name / "dotfiles";
    const auto target = home_.write(fs::relative(repo / "settings.json", home_.path()).string(), "user's own");
    const auto place = home_.path() / c.name / ".tool" / "settings.json";
    fs::create_directories(place.parent_path());
    fs::path link = place;
    if (c.chain) {
      // Two hops: the link points to middle.json, which points to settings.json. Stopping after
      // one hop would replace middle.json with a regular file.
      fs::create_symlink(target, repo / "middle.json");
      fs::create_symlink(repo / "middle.json", link);
    } else {
      // A relative link is resolved from the folder that holds it, not from the working directory,
      // so here it reads "../dotfiles/settings.json".
      fs::create_symlink(c.relative ? fs::relative(target, place.parent_path()) : target, link);
    }
    ASSERT_TRUE(atomicWriteBytes(link, "ours", true));
    // A rename onto the link's own path would turn it into a regular file and cut it off from the
    // repository.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(target), "ours");
    EXPECT_EQ(readFile(target.string() + ".bak"), "user's own");
    EXPECT_EQ(namesIn(place.parent_path()), std::vector<std::string>{"settings.json"});
  }
  // A link to a file not there yet creates that file.
  const auto dangling = home_.path() / "dangling.json";
  // The "repo" folder does not exist either, so the write has to create it at the link's
  // destination.
  fs::create_symlink(home_.path() / "repo" / "later.json", dangling);
  ASSERT_TRUE(atomicWriteBytes(dangling, "new", true));
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(readFile(home_.path() / "repo" / "later.json"), "new");
  // A loop of links fails and writes nothing.
  const auto loop = home_.path() / "loop.json";
  fs::create_symlink(loop, loop);
  EXPECT_FALSE(atomicWriteBytes(loop, "x", true));
}

#ifdef _WIN32

// A file that another program holds open without sharing it (a running tool
// that keeps its settings locked) cannot be read, and is never replaced:
// there would be no copy of what the user had.
TEST_F(SafeFilesTest, AFileThatCannotBeReadIsNeverReplaced) {
  const auto dir = home_.path() / "locked";
  const auto file = home_.write("locked/settings.json", R"({"mine":1})");
  // Share mode 0 refuses other opens until the handle is closed, including those made from this
  // same process.
  HANDLE held = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The result is checked after CloseHandle, so a failed assertion cannot leave the file locked
  // and readFile can open it again.
  auto wrote = atomicWriteBytes(file, "{}", true);
  ::CloseHandle(held);
  ASSERT_FALSE(wrote);
  EXPECT_NE(wrote.error().find(pathToUTF8(file)), std::string::npos) << wrote.error();
  EXPECT_EQ(readFile(file), R"({"mine":1})");
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"settings.json"});
}

#else

// Runs `work` as an unprivileged user when the tests run as root (who may
// read any file), in a child process; true when `work` returned true.
bool asOrdinaryUser(const std::function<bool()>& work) {
  if (::geteuid() != 0) return work();
  const pid_t child = ::fork();
  if (child == 0) {
    // The group is dropped first, because after setuid the process no longer has the right to
    // change it. _exit ends the child without running the exit handlers and destructors inherited
    // from the test process.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(work() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child that was killed by a signal or could not drop its rights counts as false, like work
  // that returned false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A file that exists but cannot be read is never replaced: there would be
// no copy of what the user had.
TEST_F(SafeFilesTest, AFileThatCannotBeReadIsNeverReplaced) {
  const auto dir = home_.path() / "locked";
  const auto file = home_.write("locked/settings.json", R"({"mine":1})");
  // With the folders open to all, the other user can reach the file and could even rename over it.
  // That leaves the file's own mode as the reason for the refusal.
  fs::permissions(home_.path(), fs::perms::all);
  fs::permissions(dir, fs::perms::all);
  fs::permissions(file, fs::perms::none);
  // The checks are returned as one bool, since an EXPECT failing in a forked child would not be
  // recorded in the parent.
  const bool refused = asOrdinaryUser([&] {
    auto wrote = atomicWriteBytes(file, "{}", true);
    return !wrote && wrote.error().find("Permission denied") != std::string::npos &&
           wrote.error().find(file.string()) != std::string::npos;
  });
  // Reading rights must come back before readFile below can check the content.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(refused);
  EXPECT_EQ(readFile(file), R"({"mine":1})");
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"settings.json"});
}

#endif

}  // namespace
}  // namespace qv
