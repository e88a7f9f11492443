// The small system seams that differ between POSIX and Windows: these tests
// run on Linux and, cross-built, under Wine, so both implementations answer
// the same way.
#include <gtest/gtest.h>
#include "platform/file_lock.h"
#include <thread>

#include <chrono>
#include <fstream>
#include <string>

#include "platform/instance_lock.h"
#include "platform/local_time.h"
#include "platform/login_start.h"
#include "platform/file_calls.h"
#include "support/utf8_path.h"
#include "platform/random.h"
#include "platform/sha256.h"
#include "platform/wildcard.h"
#include "files/file_io.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder() {
    const auto n = std::chrono::steady_clock::now().time_since_epoch().count();
    dir_ = fs::temp_directory_path() / pathFromUTF8("qv-seams-临时-" + std::to_string(n));
    fs::create_directories(dir_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Wildcard, MatchesAsShellGlobsDo) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"Claude_*", "Claude_pzs8sxrjxfjjc", true},
      {"Claude_*", "claude_pzs8sxrjxfjjc", false},  // case-sensitive
      {"Claude_*", "Claude_", true},
      {"OpenAI.Codex_*", "OpenAI.Codex_2p2nqsd0c76g0", true},
      {"OpenAI.Codex_*", "OpenAIxCodex_1", false},  // "." is literal
      {"openai.*", "openai.chatgpt-1.2.3", true},
      {"*claude*", "anthropic.claude-code-2.0", true},
      {"*claude*", "anthropic.copilot", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"[ab]x", "bx", true},
      {"[!ab]x", "bx", false},
      {"[a-c]*", "cat", true},
      {"[a-c", "a", false},  // malformed: matches nothing
      {"*张三*", "用户张三的文件夹", true},
      {"张*", "张三", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matchFileName(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
  }
}

TEST(UTF8Path, ChineseNamesSurviveTheRoundTrip) {
  ScratchFolder scratch;
  const std::string name = "张三的配置.json";
  const fs::path file = scratch.dir() / pathFromUTF8(name);
  ASSERT_TRUE(writeWholeFile(file, "{}", true));
  EXPECT_EQ(pathToUTF8(file.filename()), name);
  bool found = false;
  for (const auto& entry : fs::directory_iterator(scratch.dir())) found |= pathToUTF8(entry.path().filename()) == name;
  EXPECT_TRUE(found);
  EXPECT_EQ(pathFromUTF8(pathToUTF8(file)), file);
}

TEST(FileSystem, DurableReplaceOverAnExistingFile) {
  ScratchFolder scratch;
  const fs::path target = scratch.dir() / "settings.json";
  ASSERT_TRUE(writeWholeFile(target, "old", false));
  ASSERT_TRUE(replaceFileDurably(target, "new content"));
  EXPECT_EQ(slurp(target), "new content");
  // Only the target is left; the temporary file was renamed away.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.dir()), fs::directory_iterator()), 1);
}

TEST(FileSystem, ExclusiveCreateRefusesAnExistingName) {
  ScratchFolder scratch;
  const fs::path file = scratch.dir() / "once";
  int fd = os::openFile(file, os::OpenFor::WriteNew);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(os::writeFile(fd, "\r\n", 2), 2);
  EXPECT_EQ(os::syncFile(fd), 0);
  EXPECT_EQ(os::closeFile(fd), 0);
  EXPECT_EQ(os::openFile(file, os::OpenFor::WriteNew), -1);
  EXPECT_EQ(slurp(file), "\r\n");  // bytes as written, no line-end translation
}

TEST(FileSystem, ReadingAMissingFileNamesThePath) {
  ScratchFolder scratch;
  auto read = readFileBytes(scratch.dir() / pathFromUTF8("缺失.txt"));
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().starts_with("open ")) << read.error();
  EXPECT_NE(read.error().find("缺失.txt"), std::string::npos) << read.error();
}

TEST(FileSystem, PrivateFolderIsCreatedWithItsParents) {
  ScratchFolder scratch;
  const fs::path dir = scratch.dir() / "a" / ".qorvane-ai-assistant";
  ASSERT_TRUE(ensurePrivateFolder(dir));
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_TRUE(ensurePrivateFolder(dir));  // again: already there
  ASSERT_TRUE(writeWholeFile(scratch.dir() / "file", "", false));
  EXPECT_FALSE(ensurePrivateFolder(scratch.dir() / "file"));
}

TEST(Sha256, KnownAnswer) {
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Random, FillsDistinctBytes) {
  unsigned char a[32] = {}, b[32] = {};
  ASSERT_TRUE(randomBytes(a, sizeof a));
  ASSERT_TRUE(randomBytes(b, sizeof b));
  EXPECT_NE(std::string(a, a + 32), std::string(b, b + 32));
}

TEST(LocalTime, BreaksDownTheCurrentTime) {
  const std::tm t = localTime(std::time(nullptr));
  EXPECT_GE(t.tm_year + 1900, 2024);
  EXPECT_GE(t.tm_mon, 0);
  EXPECT_LE(t.tm_mon, 11);
}

// One holder at a time; others read its process id; the end of the holder
// frees it. Two opens in one process conflict as two processes do.
TEST(InstanceLock, OneHolderWhoseIdOthersRead) {
  ScratchFolder scratch;
  const fs::path file = scratch.dir() / "gateway.lock";
  EXPECT_FALSE(instanceLockHolder(file));
  auto first = tryInstanceLock(file, 4242);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(*first);
  EXPECT_EQ(instanceLockHolder(file), 4242);
  auto second = tryInstanceLock(file, 7);
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(*second);
  EXPECT_EQ(instanceLockHolder(file), 4242);
  first->reset();
  EXPECT_FALSE(instanceLockHolder(file));
  auto third = tryInstanceLock(file, 7);
  ASSERT_TRUE(third && *third);
  EXPECT_EQ(instanceLockHolder(file), 7);
}

// A holder that has the lock but has not written its id yet is waited
// for, never named as process 0.
TEST(InstanceLock, AnIdWrittenJustAfterTheLockIsRead) {
  ScratchFolder scratch;
  const fs::path file = scratch.dir() / "gateway.lock";
  os::LockHandle handle = os::kNoLock;
  ASSERT_EQ(os::tryLockFile(file, handle), 0);
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    (void)os::writeLockedFile(handle, "5151\n", 5);
  });
  EXPECT_EQ(instanceLockHolder(file), 5151);
  late.join();
  os::unlockFile(handle);
}

// A link in the lock's place is refused, naming it; its target is untouched.
TEST(InstanceLock, ALinkInTheLocksPlaceIsRefused) {
  ScratchFolder scratch;
  const fs::path target = scratch.dir() / "precious.txt";
  { std::ofstream(target) << "keep me"; }
  const fs::path file = scratch.dir() / "gateway.lock";
  std::error_code ec;
  fs::create_symlink(target, file, ec);
  if (ec) GTEST_SKIP() << "this system does not let us make symbolic links";
  auto held = tryInstanceLock(file, 1);
  ASSERT_FALSE(held);
  EXPECT_NE(held.error().find("不是普通文件"), std::string::npos) << held.error();
  std::ifstream in(target);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "keep me");
}

TEST(InstanceLock, AFolderThatIsMissingIsAnError) {
  ScratchFolder scratch;
  EXPECT_FALSE(tryInstanceLock(scratch.dir() / "missing" / "gateway.lock", 1));
}

// The desktop entry quotes the path so no character in it changes what runs:
// '"', '`', '$' and '\' take a backslash, which the value doubles with every
// '\' and '%'.
TEST(LoginStart, XdgEntryQuotesThePath) {
  struct Case {
    std::string path;
    std::string exec;
  } cases[] = {
      {"/opt/qv/qorvane-assistant", R"(Exec="/opt/qv/qorvane-assistant" gateway)"},
      {"/home/张 三/bin/qv", R"(Exec="/home/张 三/bin/qv" gateway)"},
      {R"(/tmp/a"b`c$d\e%f/qv)", R"(Exec="/tmp/a\\"b\\`c\\$d\\\\e%%f/qv" gateway)"},
  };
  for (const auto& c : cases) {
    auto text = xdgAutostartEntry({.id = "x", .name = "名", .executable = pathFromUTF8(c.path), .argument = "gateway"});
    ASSERT_TRUE(text) << c.path;
    EXPECT_EQ(*text, "[Desktop Entry]\nType=Application\nName=名\n" + c.exec +
                         "\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n")
        << c.path;
  }
  EXPECT_FALSE(xdgAutostartEntry({.id = "x", .name = "n", .executable = "/tmp/a\nb", .argument = "gateway"}));
}

TEST(LoginStart, RunValueQuotesTheExecutable) {
  EXPECT_EQ(windowsRunValue({.id = "x", .name = "n", .executable = pathFromUTF8("C:/Program Files/QV/qv.exe"),
                             .argument = "gateway"}),
            "\"C:/Program Files/QV/qv.exe\" gateway");
}

}  // namespace
}  // namespace qv
